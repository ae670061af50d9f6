<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>BusyPanel</name>
    <message>
        <source>Erasing…</source>
        <translation>Wird entfernt …</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>Wird geöffnet …</translation>
    </message>
</context>
<context>
    <name>CanvasView</name>
    <message>
        <source>Before</source>
        <translation>Vorher</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Nachher</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open an image</source>
        <translation>Ein Bild öffnen</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Vergleichen</translation>
    </message>
    <message>
        <source>Before / after comparison</source>
        <translation>Vorher-nachher-Vergleich</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Fit to window</source>
        <translation>In das Fenster einpassen</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Save PNG</source>
        <translation>PNG sichern</translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation>Als PNG speichern</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copy the result to the clipboard</source>
        <translation>Das Ergebnis in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Erase the masked area</source>
        <translation>Den maskierten Bereich entfernen</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>Drop a photo here</source>
        <translation>Foto hierher ziehen</translation>
    </message>
    <message>
        <source>or click Open to choose one</source>
        <translation>oder mit „Öffnen“ eines auswählen</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>Öffnen …</translation>
    </message>
    <message>
        <source>Clear mask</source>
        <translation>Maske leeren</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Brush</source>
        <translation>Pinsel</translation>
    </message>
    <message>
        <source>Brush size</source>
        <translation>Pinselgröße</translation>
    </message>
    <message>
        <source>Feather</source>
        <translation>Weiche Kante</translation>
    </message>
    <message>
        <source>%1 × %2 pixels. Paint over what to erase.</source>
        <translation>%1 × %2 Pixel. Übermalen Sie, was entfernt werden soll.</translation>
    </message>
    <message>
        <source>No photo is open.</source>
        <translation>Kein Foto geöffnet.</translation>
    </message>
    <message numerus="yes">
        <source>%Ln erase pass(es)</source>
        <translation>
            <numerusform>%Ln Durchgang</numerusform>
            <numerusform>%Ln Durchgänge</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 px</source>
        <translation>%1 px</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
</context>
<context>
    <name>EraseTexts</name>
    <message>
        <source>Removes the painted objects from photos with the inpainting network of the Kestro editor.

A mask is any image of the photo&apos;s upright size: white erases, black keeps, and grey is the
soft edge, as the editor&apos;s brush paints it. A mask with transparency and one colour throughout
is read from its transparency. In a batch, a photo&apos;s mask is the file in the masks folder with
the same name before its extension; a photo without one is reported and skipped.

Photos are erased at full size, up to %1 megapixels (a header claiming more is refused before
decoding, so a run stays within 24 GiB of memory). OUT&apos;s extension chooses the format: .png,
.jpg, .webp or .tif. The result keeps the photo&apos;s EXIF (orientation reset, the pixels being
upright) and XMP, and carries the sRGB profile; TIFF files keep the XMP only. An existing file
is never replaced without --overwrite, and a failed write leaves no file behind.

The network is the one the editor installed. Exit status: 0 when every photo was written,
1 when some failed, 2 for bad usage.</source>
        <translation>Entfernt die bemalten Objekte aus Fotos, mit dem Netz zur Bildergänzung des Kestro-Editors.

Eine Maske ist ein beliebiges Bild in der aufrechten Größe des Fotos: Weiß entfernt, Schwarz
behält, Grau ist der weiche Rand, so wie der Pinsel des Editors malt. Eine Maske mit Transparenz
und durchweg einer Farbe wird aus ihrer Transparenz gelesen. In einem Stapel ist die Maske eines
Fotos die Datei im Maskenordner mit demselben Namen vor der Endung; ein Foto ohne Maske wird
gemeldet und übersprungen.

Fotos werden in voller Größe bearbeitet, bis zu %1 Megapixel (ein Dateikopf, der mehr angibt,
wird vor dem Dekodieren abgelehnt, so bleibt ein Lauf innerhalb von 24 GiB Speicher). Die Endung
von ZIEL wählt das Format: .png, .jpg, .webp oder .tif. Das Ergebnis behält EXIF (Ausrichtung
zurückgesetzt, da die Pixel aufrecht stehen) und XMP des Fotos und trägt das sRGB-Profil;
TIFF-Dateien behalten nur XMP. Eine vorhandene Datei wird nie ohne --overwrite ersetzt, und ein
fehlgeschlagenes Schreiben hinterlässt keine Datei.

Das Netz ist das vom Editor installierte. Rückgabewert: 0, wenn jedes Foto geschrieben wurde,
1, wenn welche fehlschlugen, 2 bei falschem Aufruf.</translation>
    </message>
    <message>
        <source>Usage: kestro-erase [options] PHOTO MASK -o OUT
       kestro-erase [options] --masks DIR -o DIR PHOTO...

</source>
        <translation>Aufruf: kestro-erase [Optionen] FOTO MASKE -o ZIEL
        kestro-erase [Optionen] --masks ORDNER -o ORDNER FOTO...

</translation>
    </message>
    <message>
        <source>Try &apos;kestro-erase --help&apos; for more information.</source>
        <translation>„kestro-erase --help“ liefert weitere Informationen.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe zeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version zeigen und beenden.</translation>
    </message>
    <message>
        <source>The file to write, or in a batch the folder (made when missing).</source>
        <translation>Die zu schreibende Datei, in einem Stapel der Ordner (wird angelegt, wenn er fehlt).</translation>
    </message>
    <message>
        <source>OUT</source>
        <translation>ZIEL</translation>
    </message>
    <message>
        <source>Erase a batch: the folder of masks.</source>
        <translation>Einen Stapel bearbeiten: der Ordner der Masken.</translation>
    </message>
    <message>
        <source>DIR</source>
        <translation>ORDNER</translation>
    </message>
    <message>
        <source>In a batch, write every photo as png, jpg, webp or tif (default: the photo&apos;s own format where it is one of them, else png).</source>
        <translation>In einem Stapel jedes Foto als png, jpg, webp oder tif schreiben (Vorgabe: das eigene Format des Fotos, wenn es eines davon ist, sonst png).</translation>
    </message>
    <message>
        <source>EXT</source>
        <translation>ENDUNG</translation>
    </message>
    <message>
        <source>JPEG and WebP quality, 1 to 100 (default 92).</source>
        <translation>Qualität für JPEG und WebP, 1 bis 100 (Vorgabe 92).</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Replace existing files, the photo itself included when OUT names it.</source>
        <translation>Vorhandene Dateien ersetzen, auch das Foto selbst, wenn ZIEL es nennt.</translation>
    </message>
    <message>
        <source>Use this network file instead of the installed one; it must have the pinned SHA-256.</source>
        <translation>Diese Netzdatei statt der installierten verwenden; sie muss die festgelegte SHA-256-Prüfsumme haben.</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>DATEI</translation>
    </message>
    <message>
        <source>Run the --model file even when its SHA-256 differs. The file is code: only for files you trust.</source>
        <translation>Die Datei von --model auch ausführen, wenn ihre SHA-256-Prüfsumme abweicht. Die Datei ist Code: nur für Dateien, denen Sie vertrauen.</translation>
    </message>
    <message>
        <source>Download and install the network first (about 200 MB), as the editor does.</source>
        <translation>Zuerst das Netz herunterladen und installieren (etwa 200 MB), wie es der Editor tut.</translation>
    </message>
    <message>
        <source>fp32 or bf16 (default: the editor&apos;s Full-Precision Erasing setting).</source>
        <translation>fp32 oder bf16 (Vorgabe: die Einstellung „Mit voller Genauigkeit entfernen“ des Editors).</translation>
    </message>
    <message>
        <source>P</source>
        <translation>P</translation>
    </message>
    <message>
        <source>Read and write photos on N threads while the network erases one at a time (default 2).</source>
        <translation>Fotos auf N Threads lesen und schreiben, während das Netz eines nach dem anderen bearbeitet (Vorgabe 2).</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>PHOTO</source>
        <translation>FOTO</translation>
    </message>
    <message>
        <source>The photo, or in a batch the photos.</source>
        <translation>Das Foto, in einem Stapel die Fotos.</translation>
    </message>
    <message>
        <source>MASK</source>
        <translation>MASKE</translation>
    </message>
    <message>
        <source>The mask of a single photo.</source>
        <translation>Die Maske eines einzelnen Fotos.</translation>
    </message>
    <message>
        <source>--quality takes a whole number from 1 to 100.</source>
        <translation>--quality nimmt eine ganze Zahl von 1 bis 100.</translation>
    </message>
    <message>
        <source>--jobs takes a whole number from 1 to 256.</source>
        <translation>--jobs nimmt eine ganze Zahl von 1 bis 256.</translation>
    </message>
    <message>
        <source>--precision takes fp32 or bf16.</source>
        <translation>--precision nimmt fp32 oder bf16.</translation>
    </message>
    <message>
        <source>--trust-model goes with --model FILE.</source>
        <translation>--trust-model gehört zu --model DATEI.</translation>
    </message>
    <message>
        <source>--model and --download-model exclude each other.</source>
        <translation>--model und --download-model schließen einander aus.</translation>
    </message>
    <message>
        <source>Say where to write with -o OUT.</source>
        <translation>Geben Sie mit -o ZIEL an, wohin geschrieben wird.</translation>
    </message>
    <message>
        <source>A batch needs at least one photo after --masks DIR -o DIR.</source>
        <translation>Ein Stapel braucht mindestens ein Foto nach --masks ORDNER -o ORDNER.</translation>
    </message>
    <message>
        <source>--masks names a folder of masks; %1 is none.</source>
        <translation>--masks nennt einen Ordner mit Masken; %1 ist keiner.</translation>
    </message>
    <message>
        <source>In a batch, -o names a folder; %1 is a file.</source>
        <translation>In einem Stapel nennt -o einen Ordner; %1 ist eine Datei.</translation>
    </message>
    <message>
        <source>--format takes png, jpg, webp or tif.</source>
        <translation>--format nimmt png, jpg, webp oder tif.</translation>
    </message>
    <message>
        <source>--format is for batches; a single photo&apos;s format comes from OUT&apos;s extension.</source>
        <translation>--format ist für Stapel; das Format eines einzelnen Fotos kommt von der Endung von ZIEL.</translation>
    </message>
    <message>
        <source>Give a photo and its mask (PHOTO MASK -o OUT), or --masks DIR for a batch.</source>
        <translation>Geben Sie ein Foto und seine Maske an (FOTO MASKE -o ZIEL) oder --masks ORDNER für einen Stapel.</translation>
    </message>
    <message>
        <source>OUT must end in .png, .jpg, .webp or .tif: %1</source>
        <translation>ZIEL muss auf .png, .jpg, .webp oder .tif enden: %1</translation>
    </message>
    <message>
        <source>no mask named %1.* in %2</source>
        <translation>keine Maske namens %1.* in %2</translation>
    </message>
    <message>
        <source>more than one mask for it in %1: %2</source>
        <translation>mehr als eine Maske dafür in %1: %2</translation>
    </message>
    <message>
        <source>another photo of this run is written to %1</source>
        <translation>ein anderes Foto dieses Laufs wird nach %1 geschrieben</translation>
    </message>
    <message>
        <source>kestro-erase: couldn&apos;t make the folder %1
</source>
        <translation>kestro-erase: Der Ordner %1 konnte nicht angelegt werden.
</translation>
    </message>
    <message>
        <source>kestro-erase: warning: this CPU has no native bfloat16 arithmetic; erasing in fp32.
</source>
        <translation>kestro-erase: Warnung: Dieser Prozessor rechnet nicht selbst mit bfloat16; es wird in fp32 entfernt.
</translation>
    </message>
    <message>
        <source>The network is installed.
</source>
        <translation>Das Netz ist installiert.
</translation>
    </message>
    <message>
        <source>the mask %1 doesn&apos;t exist</source>
        <translation>die Maske %1 gibt es nicht</translation>
    </message>
    <message>
        <source>couldn&apos;t decode the mask %1</source>
        <translation>die Maske %1 konnte nicht dekodiert werden</translation>
    </message>
    <message>
        <source>couldn&apos;t read the mask %1 as an image</source>
        <translation>die Maske %1 konnte nicht als Bild gelesen werden</translation>
    </message>
    <message>
        <source>won&apos;t write over the photo itself without --overwrite</source>
        <translation>das Foto selbst wird ohne --overwrite nicht überschrieben</translation>
    </message>
    <message>
        <source>%1 already exists (--overwrite replaces it)</source>
        <translation>%1 gibt es schon (--overwrite ersetzt die Datei)</translation>
    </message>
    <message>
        <source>the mask %1 is %2 × %3 pixels, but the photo is %4 × %5 upright</source>
        <translation>die Maske %1 hat %2 × %3 Pixel, das aufrechte Foto aber %4 × %5</translation>
    </message>
    <message>
        <source>the mask %1 is empty: nothing to erase, nothing written</source>
        <translation>die Maske %1 ist leer: nichts zu entfernen, nichts geschrieben</translation>
    </message>
    <message>
        <source>No network is installed. Run &apos;kestro-erase --download-model&apos; to fetch it (about 200 MB from %1), or download it in the Kestro editor. Without internet, copy %2 from another machine and pass --model FILE.</source>
        <translation>Es ist kein Netz installiert. „kestro-erase --download-model“ holt es (etwa 200 MB von %1), oder laden Sie es im Kestro-Editor herunter. Ohne Internet kopieren Sie %2 von einem anderen Rechner und geben --model DATEI an.</translation>
    </message>
    <message>
        <source> &apos;kestro-erase --download-model&apos; fetches it again.</source>
        <translation> „kestro-erase --download-model“ holt es erneut.</translation>
    </message>
    <message>
        <source>The network file %1 doesn&apos;t exist.</source>
        <translation>Die Netzdatei %1 gibt es nicht.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the network file %1.</source>
        <translation>Die Netzdatei %1 konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>%1 doesn&apos;t match the expected checksum (its SHA-256 is %2, the network&apos;s is %3). The file is code: pass --trust-model only if you trust where it came from.</source>
        <translation>%1 hat nicht die erwartete Prüfsumme (ihre SHA-256-Prüfsumme ist %2, die des Netzes %3). Die Datei ist Code: Geben Sie --trust-model nur an, wenn Sie ihrer Herkunft vertrauen.</translation>
    </message>
    <message>
        <source>warning: running %1, whose SHA-256 %2 is not the pinned %3 (--trust-model).</source>
        <translation>Warnung: %1 wird ausgeführt, obwohl die SHA-256-Prüfsumme %2 nicht die festgelegte %3 ist (--trust-model).</translation>
    </message>
    <message>
        <source>Couldn&apos;t make a temporary folder: %1</source>
        <translation>Ein temporärer Ordner konnte nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>Downloading the network…
</source>
        <translation>Das Netz wird heruntergeladen …
</translation>
    </message>
    <message>
        <source>Downloading the network</source>
        <translation>Das Netz wird heruntergeladen</translation>
    </message>
    <message>
        <source>the photo doesn&apos;t exist</source>
        <translation>das Foto gibt es nicht</translation>
    </message>
    <message>
        <source>the photo has %1 megapixels, more than the %2 a run opens</source>
        <translation>das Foto hat %1 Megapixel, mehr als die %2, die ein Lauf öffnet</translation>
    </message>
    <message>
        <source>%1: written to %2
</source>
        <translation>%1: nach %2 geschrieben
</translation>
    </message>
    <message>
        <source>%1 of %2 photos, %3 elapsed</source>
        <translation>%1 von %2 Fotos, %3 vergangen</translation>
    </message>
    <message>
        <source>, about %1 left</source>
        <translation>, noch etwa %1</translation>
    </message>
</context>
<context>
    <name>Kestro</name>
    <message>
        <source>There isn&apos;t enough free space in %1 (%2 MB needed, %3 MB free).</source>
        <translation>In %1 ist nicht genug Platz frei (%2 MB nötig, %3 MB frei).</translation>
    </message>
    <message>
        <source>Couldn&apos;t write into the folder %1: %2.</source>
        <translation>In den Ordner %1 konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t create the folder %1: %2.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t install the network as %1: %2.</source>
        <translation>Das Netz konnte nicht als %1 installiert werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the chosen file: %1.</source>
        <translation>Die gewählte Datei konnte nicht gelesen werden: %1.</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>The chosen file isn&apos;t a valid TorchScript model: </source>
        <translation>Die gewählte Datei ist kein gültiges TorchScript-Modell: </translation>
    </message>
    <message>
        <source>The server sent more than the expected %1 bytes.</source>
        <translation>Der Server hat mehr als die erwarteten %1 Bytes geschickt.</translation>
    </message>
    <message>
        <source>Couldn&apos;t scale the picture.</source>
        <translation>Das Bild konnte nicht skaliert werden.</translation>
    </message>
    <message>
        <source>The model is still loading. Try again in a moment.</source>
        <translation>Das Modell wird noch geladen. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>Download the inpainting model first (see the banner above the canvas).</source>
        <translation>Laden Sie zuerst das Modell zur Bildergänzung herunter (siehe die Leiste über der Arbeitsfläche).</translation>
    </message>
    <message>
        <source>Couldn&apos;t decode that image.</source>
        <translation>Dieses Bild konnte nicht dekodiert werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read that file as an image.</source>
        <translation>Diese Datei konnte nicht als Bild gelesen werden.</translation>
    </message>
    <message>
        <source>Erasing failed: </source>
        <translation>Entfernen fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image.</source>
        <translation>Dieses Bild konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file.</source>
        <translation>Die PNG-Datei konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Saving failed.</source>
        <translation>Speichern fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The model&apos;s description (lama_io.json) isn&apos;t valid.</source>
        <translation>Die Beschreibung des Modells (lama_io.json) ist ungültig.</translation>
    </message>
    <message>
        <source>Unexpected model inputs (need an image and a mask).</source>
        <translation>Unerwartete Eingaben des Modells (nötig sind ein Bild und eine Maske).</translation>
    </message>
    <message>
        <source>The model has no outputs.</source>
        <translation>Das Modell hat keine Ausgaben.</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate an input buffer.</source>
        <translation>Ein Eingabepuffer konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Unexpected output size.</source>
        <translation>Unerwartete Größe der Ausgabe.</translation>
    </message>
    <message>
        <source>Unsupported output pixel format.</source>
        <translation>Nicht unterstütztes Pixelformat der Ausgabe.</translation>
    </message>
    <message>
        <source>Unsupported model output.</source>
        <translation>Nicht unterstützte Ausgabe des Modells.</translation>
    </message>
    <message>
        <source>The model&apos;s working size doesn&apos;t match the picture.</source>
        <translation>Die Arbeitsgröße des Modells passt nicht zum Bild.</translation>
    </message>
    <message>
        <source>The model returned no output.</source>
        <translation>Das Modell hat keine Ausgabe geliefert.</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the network: %1.</source>
        <translation>Das Netz konnte nicht geschrieben werden: %1.</translation>
    </message>
    <message>
        <source>The download failed: </source>
        <translation>Das Herunterladen ist fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Couldn&apos;t store the downloaded model: </source>
        <translation>Das heruntergeladene Modell konnte nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>The downloaded file isn&apos;t a valid TorchScript model: </source>
        <translation>Die heruntergeladene Datei ist kein gültiges TorchScript-Modell: </translation>
    </message>
    <message>
        <source>The downloaded file doesn&apos;t match the expected checksum.</source>
        <translation>Die heruntergeladene Datei hat nicht die erwartete Prüfsumme.</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Ein unbekannter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>The model doesn&apos;t work on 512 × 512 pictures.</source>
        <translation>Das Modell arbeitet nicht mit Bildern von 512 × 512 Pixeln.</translation>
    </message>
    <message>
        <source>The network file couldn&apos;t be read.</source>
        <translation>Die Netzdatei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Only %1 of %2 bytes could be written.</source>
        <translation>Nur %1 von %2 Bytes konnten geschrieben werden.</translation>
    </message>
    <message>
        <source>The download failed (server answered HTTP %1).</source>
        <translation>Das Herunterladen ist fehlgeschlagen (der Server antwortete mit HTTP %1).</translation>
    </message>
    <message>
        <source>The connection timed out.</source>
        <translation>Die Verbindung wurde wegen Zeitüberschreitung beendet.</translation>
    </message>
    <message>
        <source>The connection closed after %1 of %2 bytes.</source>
        <translation>Die Verbindung wurde nach %1 von %2 Bytes geschlossen.</translation>
    </message>
    <message>
        <source>The model couldn&apos;t be loaded: </source>
        <translation>Das Modell konnte nicht geladen werden: </translation>
    </message>
    <message>
        <source> You can delete it and download it again.</source>
        <translation> Sie können es löschen und erneut herunterladen.</translation>
    </message>
    <message>
        <source>Can&apos;t write %1: the name must end in .png, .jpg, .webp or .tif.</source>
        <translation>%1 kann nicht geschrieben werden: Der Name muss auf .png, .jpg, .webp oder .tif enden.</translation>
    </message>
    <message>
        <source>%1 already exists.</source>
        <translation>%1 gibt es schon.</translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: the picture is empty.</source>
        <translation>%1 konnte nicht geschrieben werden: Das Bild ist leer.</translation>
    </message>
    <message>
        <source>Couldn&apos;t create a file in %1: %2.</source>
        <translation>In %1 konnte keine Datei angelegt werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: %2</source>
        <translation>%1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>the encoder failed.</source>
        <translation>der Kodierer ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: %2.</source>
        <translation>%1 konnte nicht geschrieben werden: %2.</translation>
    </message>
</context>
<context>
    <name>KestroApp</name>
    <message>
        <source>Saved %1.</source>
        <translation>%1 gespeichert.</translation>
    </message>
    <message>
        <source>Save changes to &quot;%1&quot; before closing?</source>
        <translation>Änderungen an „%1“ vor dem Schließen speichern?</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Speichern …</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1[*] — Kestro</source>
        <translation>%1[*] — Kestro</translation>
    </message>
    <message>
        <source>Clear Recent</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>Öffnen …</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Zuletzt geöffnet</translation>
    </message>
    <message>
        <source>Save as PNG…</source>
        <translation>Als PNG speichern …</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>B&amp;ild</translation>
    </message>
    <message>
        <source>Erase Masked Area</source>
        <translation>Maskierten Bereich entfernen</translation>
    </message>
    <message>
        <source>Clear Mask</source>
        <translation>Maske leeren</translation>
    </message>
    <message>
        <source>Revert to Original</source>
        <translation>Zum Original zurückkehren</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Vergleichen</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Fit to Window</source>
        <translation>In das Fenster einpassen</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Originalgröße</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Full-Precision Erasing</source>
        <translation>Mit voller Genauigkeit entfernen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>About Kestro</source>
        <translation>Über Kestro</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Removes unwanted objects from photos: paint over them and the LaMa inpainting network fills the area, on this computer.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Entfernt unerwünschte Objekte aus Fotos: Übermalen Sie sie, und das LaMa-Netz zur Bildergänzung füllt den Bereich, auf diesem Computer.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ModelBanner</name>
    <message>
        <source>Inpainting model</source>
        <translation>Modell zur Bildergänzung</translation>
    </message>
    <message>
        <source>Download model</source>
        <translation>Modell herunterladen</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Install from file…</source>
        <translation>Aus Datei installieren …</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Delete model</source>
        <translation>Modell löschen</translation>
    </message>
    <message>
        <source>Erasing needs the LaMa inpainting model (downloaded once, then works offline).</source>
        <translation>Zum Entfernen wird das LaMa-Modell zur Bildergänzung gebraucht (einmal heruntergeladen, danach ohne Internet).</translation>
    </message>
    <message>
        <source>Preparing model…</source>
        <translation>Modell wird vorbereitet …</translation>
    </message>
    <message>
        <source>Inpainting model ready (custom file, offline).</source>
        <translation>Modell zur Bildergänzung bereit (eigene Datei, ohne Internet).</translation>
    </message>
    <message>
        <source>Inpainting model ready (offline).</source>
        <translation>Modell zur Bildergänzung bereit (ohne Internet).</translation>
    </message>
    <message>
        <source>Delete Model</source>
        <translation>Modell löschen</translation>
    </message>
    <message>
        <source>Delete the inpainting model? Erasing will need it downloaded again (about 200 MB).</source>
        <translation>Das Modell zur Bildergänzung löschen? Zum Entfernen muss es dann erneut heruntergeladen werden (etwa 200 MB).</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Install Model from File</source>
        <translation>Modell aus Datei installieren</translation>
    </message>
    <message>
        <source>TorchScript model (*.pt *.pth);;All files (*)</source>
        <translation>TorchScript-Modell (*.pt *.pth);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>This file isn&apos;t the published LaMa network (its SHA-256 differs). Only install networks from sources you trust.</source>
        <translation>Diese Datei ist nicht das veröffentlichte LaMa-Netz (ihre SHA-256-Prüfsumme weicht ab). Installieren Sie Netze nur aus Quellen, denen Sie vertrauen.</translation>
    </message>
    <message>
        <source>Install Anyway</source>
        <translation>Trotzdem installieren</translation>
    </message>
    <message>
        <source>Downloading model… %1%</source>
        <translation>Modell wird heruntergeladen … %1 %</translation>
    </message>
</context>
<context>
    <name>PhotoDocument</name>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Open Image</source>
        <translation>Bild öffnen</translation>
    </message>
    <message>
        <source>Images (%1)</source>
        <translation>Bilder (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation>Als PNG speichern</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG-Bild (*.png)</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Removes unwanted objects from photos.</source>
        <translation>Entfernt unerwünschte Objekte aus Fotos.</translation>
    </message>
    <message>
        <source>A photo to open.</source>
        <translation>Ein zu öffnendes Foto.</translation>
    </message>
</context>
</TS>
