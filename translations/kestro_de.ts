<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ApplyProgress</name>
    <message>
        <source>Applying Erases</source>
        <translation>Entfernen wird angewandt</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Cancel applying the erases</source>
        <translation>Anwenden des Entfernens abbrechen</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Wird abgebrochen …</translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation>Foto %1 von %2</translation>
    </message>
    <message>
        <source>Written: %1. Skipped: %2. Failed: %3.</source>
        <translation>Geschrieben: %1. Übersprungen: %2. Fehlgeschlagen: %3.</translation>
    </message>
    <message>
        <source>Cancelled. %1</source>
        <translation>Abgebrochen. %1</translation>
    </message>
    <message>
        <source>%1: skipped, %2</source>
        <translation>%1: übersprungen, %2</translation>
    </message>
    <message>
        <source>%1: failed, %2</source>
        <translation>%1: fehlgeschlagen, %2</translation>
    </message>
    <message>
        <source>Apply Erases to Other Photos</source>
        <translation>Entfernen auf andere Fotos anwenden</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>BottomBar</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Photo size</source>
        <translation>Fotogröße</translation>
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
    <message>
        <source>Clear &amp;mask</source>
        <translation>Mas&amp;ke leeren</translation>
    </message>
</context>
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
    <message>
        <source>C&amp;ancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
</context>
<context>
    <name>CanvasPainter</name>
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
    <name>CanvasView</name>
    <message>
        <source>No photo</source>
        <translation>Kein Foto</translation>
    </message>
    <message>
        <source>Photo %1, %2%</source>
        <translation>Foto %1, %2 %</translation>
    </message>
    <message>
        <source>Compare divider</source>
        <translation>Vergleichsteiler</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Drop a photo here</source>
        <translation>Foto hierher ziehen</translation>
    </message>
    <message>
        <source>or click Open to choose one</source>
        <translation>oder mit „Öffnen“ eines auswählen</translation>
    </message>
    <message>
        <source>No photo is open.</source>
        <translation>Kein Foto geöffnet.</translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>%1 (photo %2 × %3)</source>
        <translation>%1 (Foto %2 × %3)</translation>
    </message>
    <message>
        <source>Cancelling the export…</source>
        <translation>Export wird abgebrochen …</translation>
    </message>
    <message>
        <source>Exporting… reading the photo</source>
        <translation>Exportieren … Foto wird gelesen</translation>
    </message>
    <message>
        <source>Exporting… pass %1 of %2</source>
        <translation>Exportieren … Durchgang %1 von %2</translation>
    </message>
    <message>
        <source>Exporting… writing the file</source>
        <translation>Exportieren … Datei wird geschrieben</translation>
    </message>
    <message>
        <source>%1 pixels. Paint over what to erase.</source>
        <translation>%1 Pixel. Übermalen Sie, was entfernt werden soll.</translation>
    </message>
    <message>
        <source>The clipboard holds no image.</source>
        <translation>Die Zwischenablage enthält kein Bild.</translation>
    </message>
    <message>
        <source>Undid erase pass %1</source>
        <translation>Entfernen-Durchgang %1 rückgängig gemacht</translation>
    </message>
    <message>
        <source>Undid the last stroke</source>
        <translation>Letzten Strich rückgängig gemacht</translation>
    </message>
    <message>
        <source>Redid erase pass %1</source>
        <translation>Entfernen-Durchgang %1 wiederholt</translation>
    </message>
    <message>
        <source>Redid the last stroke</source>
        <translation>Letzten Strich wiederholt</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>Ö&amp;ffnen …</translation>
    </message>
</context>
<context>
    <name>EraseTexts</name>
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
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>PHOTO</source>
        <translation>FOTO</translation>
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
        <source>the mask %1 is %2 × %3 pixels, but the photo is %4 × %5 upright</source>
        <translation>die Maske %1 hat %2 × %3 Pixel, das aufrechte Foto aber %4 × %5</translation>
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
        <source>, about %1 left</source>
        <translation>, noch etwa %1</translation>
    </message>
    <message>
        <source>Say only what failed: no progress, no lines for the photos written, no summary.</source>
        <translation>Nur sagen, was fehlschlug: kein Fortschritt, keine Zeilen für die geschriebenen Fotos, keine Zusammenfassung.</translation>
    </message>
    <message>
        <source>Also say which photos were skipped and how long each took.</source>
        <translation>Auch sagen, welche Fotos übersprungen wurden und wie lange jedes dauerte.</translation>
    </message>
    <message>
        <source>Erase a batch with this one mask for every photo.</source>
        <translation>Einen Stapel mit dieser einen Maske für jedes Foto bearbeiten.</translation>
    </message>
    <message>
        <source>A photo&apos;s mask is named as the photo plus SUFFIX (IMG_1_mask.png for IMG_1.jpg with _mask), in the --masks folder or else beside the photo.</source>
        <translation>Die Maske eines Fotos heißt wie das Foto plus SUFFIX (IMG_1_mask.png zu IMG_1.jpg mit _mask), im --masks-Ordner oder sonst neben dem Foto.</translation>
    </message>
    <message>
        <source>SUFFIX</source>
        <translation>SUFFIX</translation>
    </message>
    <message>
        <source>Read more photos from FILE, one a line; - reads standard input.</source>
        <translation>Weitere Fotos aus DATEI lesen, eines je Zeile; - liest die Standardeingabe.</translation>
    </message>
    <message>
        <source>The names of --from end in a NUL byte rather than a newline (find -print0).</source>
        <translation>Die Namen von --from enden mit einem NUL-Byte statt einem Zeilenumbruch (find -print0).</translation>
    </message>
    <message>
        <source>Take the photos of a folder&apos;s subfolders too, written to the same subfolders under -o.</source>
        <translation>Auch die Fotos der Unterordner eines Ordners nehmen, geschrieben in dieselben Unterordner unter -o.</translation>
    </message>
    <message>
        <source>Skip a photo whose output exists, as when resuming a run; it counts as skipped, not failed.</source>
        <translation>Ein Foto überspringen, dessen Ergebnis es schon gibt, etwa beim Fortsetzen eines Laufs; es zählt als übersprungen, nicht als fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Write one JSON object a line to FILE for every photo: photo, mask, output, status (written, skipped, failed or not attempted), message and seconds.</source>
        <translation>Für jedes Foto ein JSON-Objekt je Zeile in DATEI schreiben: photo, mask, output, status (written, skipped, failed oder not attempted), message und seconds.</translation>
    </message>
    <message>
        <source>The photo, or in a batch the photos and folders of photos.</source>
        <translation>Das Foto, in einem Stapel die Fotos und Ordner mit Fotos.</translation>
    </message>
    <message>
        <source>%1 is not an option; put -- before file names that start with -, as in &apos;kestro-erase [options] -- %1&apos;.</source>
        <translation>%1 ist keine Option; vor Dateinamen, die mit - beginnen, gehört --, wie in „kestro-erase [Optionen] -- %1“.</translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other.</source>
        <translation>--quiet und --verbose schließen einander aus.</translation>
    </message>
    <message>
        <source>--overwrite and --skip-existing exclude each other.</source>
        <translation>--overwrite und --skip-existing schließen einander aus.</translation>
    </message>
    <message>
        <source>--mask FILE is every photo&apos;s mask: it goes without --masks and --mask-suffix.</source>
        <translation>--mask DATEI ist die Maske jedes Fotos: sie geht ohne --masks und --mask-suffix.</translation>
    </message>
    <message>
        <source>--mask names the mask file of every photo; %1 is none.</source>
        <translation>--mask nennt die Maskendatei jedes Fotos; %1 ist keine.</translation>
    </message>
    <message>
        <source>--mask-suffix is a part of a file name, without /.</source>
        <translation>--mask-suffix ist ein Teil eines Dateinamens, ohne /.</translation>
    </message>
    <message>
        <source>--null goes with --from FILE.</source>
        <translation>--null gehört zu --from DATEI.</translation>
    </message>
    <message>
        <source>--%1 is for batches: give --masks DIR, --mask FILE or --mask-suffix SUFFIX.</source>
        <translation>--%1 ist für Stapel: --masks ORDNER, --mask DATEI oder --mask-suffix SUFFIX angeben.</translation>
    </message>
    <message>
        <source>%1 is a folder: erase its photos as a batch, with --masks DIR, --mask FILE or --mask-suffix SUFFIX and -o DIR.</source>
        <translation>%1 ist ein Ordner: seine Fotos als Stapel bearbeiten, mit --masks ORDNER, --mask DATEI oder --mask-suffix SUFFIX und -o ORDNER.</translation>
    </message>
    <message>
        <source>couldn&apos;t read the folder: %1</source>
        <translation>der Ordner konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>the folder holds no photos</source>
        <translation>der Ordner enthält keine Fotos</translation>
    </message>
    <message>
        <source>couldn&apos;t read the list %1: %2</source>
        <translation>die Liste %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 exists</source>
        <translation>%1 gibt es schon</translation>
    </message>
    <message>
        <source>%1 already exists (--overwrite replaces it, --skip-existing keeps it)</source>
        <translation>%1 gibt es schon (--overwrite ersetzt die Datei, --skip-existing behält sie)</translation>
    </message>
    <message>
        <source>kestro-erase: warning: erasing at full precision: %1
</source>
        <translation>kestro-erase: Warnung: Es wird mit voller Genauigkeit entfernt: %1
</translation>
    </message>
    <message>
        <source>kestro-erase: --precision bf16 needs a CPU with native bfloat16 arithmetic (AVX-512 BF16 or AMX), and this one has none; leave it out or give --precision fp32.
</source>
        <translation>kestro-erase: --precision bf16 braucht einen Prozessor, der selbst mit bfloat16 rechnet (AVX-512 BF16 oder AMX), und dieser tut es nicht; lassen Sie die Option weg oder geben Sie --precision fp32 an.
</translation>
    </message>
    <message>
        <source>kestro-erase: couldn&apos;t make the folder %1: %2
</source>
        <translation>kestro-erase: der Ordner %1 konnte nicht angelegt werden: %2
</translation>
    </message>
    <message>
        <source>kestro-erase: couldn&apos;t write the report %1: %2
</source>
        <translation>kestro-erase: der Bericht %1 konnte nicht geschrieben werden: %2
</translation>
    </message>
    <message>
        <source>couldn&apos;t make the folder %1: %2</source>
        <translation>der Ordner %1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>nothing painted in %1</source>
        <translation>nichts bemalt in %1</translation>
    </message>
    <message>
        <source>%1: the photo has %2 bits per channel; %3 has 8</source>
        <translation>%1: das Foto hat %2 Bit je Kanal; %3 hat 8</translation>
    </message>
    <message>
        <source> Without internet, copy %1 from another machine and pass --model FILE.</source>
        <translation> Ohne Internet %1 von einem anderen Rechner kopieren und mit --model DATEI angeben.</translation>
    </message>
    <message>
        <source>%1: written to %2</source>
        <translation>%1: nach %2 geschrieben</translation>
    </message>
    <message>
        <source> (%1 s)</source>
        <translation> (%1 s)</translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation>übersprungen: %1</translation>
    </message>
    <message>
        <source>stopped (%1): %2 photos not attempted
</source>
        <translation>angehalten (%1): %2 Fotos nicht versucht
</translation>
    </message>
    <message>
        <source>%1 written, %2 skipped, %3 failed</source>
        <translation>%1 geschrieben, %2 übersprungen, %3 fehlgeschlagen</translation>
    </message>
    <message>
        <source> (see above)</source>
        <translation> (siehe oben)</translation>
    </message>
    <message>
        <source>%1 of %2 photos (%3 written, %4 skipped, %5 failed), %6 elapsed</source>
        <translation>%1 von %2 Fotos (%3 geschrieben, %4 übersprungen, %5 fehlgeschlagen), %6 vergangen</translation>
    </message>
    <message>
        <source>Read and write photos on N threads, each on a core the network leaves it, while the network erases one at a time (default 3).</source>
        <translation>Fotos auf N Threads lesen und schreiben, jeden auf einem Kern, den das Netz ihm lässt, während das Netz eines nach dem anderen bearbeitet (Vorgabe 3).</translation>
    </message>
    <message>
        <source>Removes the painted objects from photos with the inpainting network of the Kestro editor.

A mask is any image of the photo&apos;s upright size: white erases, black keeps, and grey is the
soft edge, as the editor&apos;s brush paints it. A mask with transparency and one colour throughout
is read from its transparency. In a batch, a photo&apos;s mask is the file in the masks folder with
the same name before its extension (with --mask-suffix, that name and the suffix), or the one
--mask file; a photo without one is reported and skipped. A folder given as a photo stands for
the image files in it, whatever the case of their extensions (with --recursive, in its
subfolders too, mirrored under -o); --from reads more names from a file, one a line.

Photos are erased at full size, up to %1 megapixels (a header claiming more is refused before
decoding, so a run stays within 24 GiB of memory). OUT&apos;s extension chooses the format: .png,
.jpg, .webp or .tif. The result is 8-bit sRGB with the sRGB profile, and keeps the photo&apos;s
EXIF (orientation reset, the pixels being upright), IPTC and XMP (WebP has no place for IPTC:
there it is kept in the XMP). An existing file is never replaced without --overwrite, and a
failed write leaves no file behind. A full disk stops the run.

Each photo written is one line on standard output; failures go to standard error, and a batch
ends with how many photos were written, skipped and failed. The network is the one the editor
installed. Exit status: 0 when no photo failed, 1 when some failed, 2 for bad usage, and after
SIGINT, SIGTERM or SIGHUP the signal&apos;s own (130, 143 or 129 in a shell).</source>
        <translation>Entfernt die bemalten Objekte aus Fotos, mit dem Netz zur Bildergänzung des Kestro-Editors.

Eine Maske ist ein beliebiges Bild in der aufrechten Größe des Fotos: Weiß entfernt, Schwarz
behält, Grau ist der weiche Rand, so wie der Pinsel des Editors malt. Eine Maske mit Transparenz
und durchweg einer Farbe wird aus ihrer Transparenz gelesen. In einem Stapel ist die Maske eines
Fotos die Datei im Maskenordner mit demselben Namen vor der Endung (mit --mask-suffix dieser Name
und das Suffix) oder die eine --mask-Datei; ein Foto ohne Maske wird gemeldet und übersprungen.
Ein als Foto angegebener Ordner steht für die Bilddateien darin, gleich wie ihre Endungen
geschrieben sind (mit --recursive auch in seinen Unterordnern, unter -o nachgebildet); --from
liest weitere Namen aus einer Datei, einen je Zeile.

Fotos werden in voller Größe bearbeitet, bis zu %1 Megapixel (ein Dateikopf, der mehr angibt,
wird vor dem Dekodieren abgelehnt, so bleibt ein Lauf innerhalb von 24 GiB Speicher). Die Endung
von ZIEL wählt das Format: .png, .jpg, .webp oder .tif. Das Ergebnis ist 8-Bit-sRGB mit dem
sRGB-Profil und behält EXIF (Ausrichtung zurückgesetzt, da die Pixel aufrecht stehen), IPTC und
XMP des Fotos (WebP hat keinen Platz für IPTC: dort steht es im XMP). Eine vorhandene Datei wird
nie ohne --overwrite ersetzt, und ein fehlgeschlagenes Schreiben hinterlässt keine Datei. Eine
volle Festplatte beendet den Lauf.

Jedes geschriebene Foto ist eine Zeile auf der Standardausgabe; Fehler gehen auf die
Standardfehlerausgabe, und ein Stapel endet mit der Zahl der geschriebenen, übersprungenen und
fehlgeschlagenen Fotos. Das Netz ist das vom Editor installierte. Rückgabewert: 0, wenn kein
Foto fehlschlug, 1, wenn welche fehlschlugen, 2 bei falschem Aufruf, und nach SIGINT, SIGTERM
oder SIGHUP der Wert des Signals (130, 143 oder 129 in einer Shell).</translation>
    </message>
    <message>
        <source>this is the masks folder (--masks): its files are masks, not photos to erase</source>
        <translation>das ist der Maskenordner (--masks): seine Dateien sind Masken, keine zu bearbeitenden Fotos</translation>
    </message>
    <message>
        <source>this is the output folder (-o): its files are results, not photos to erase</source>
        <translation>das ist der Ausgabeordner (-o): seine Dateien sind Ergebnisse, keine zu bearbeitenden Fotos</translation>
    </message>
    <message>
        <source>%1: left out: not an image, though named as one</source>
        <translation>%1: ausgelassen: kein Bild, obwohl wie eines benannt</translation>
    </message>
    <message>
        <source>%1 is a symbolic link to the photo itself: won&apos;t write over it without --overwrite</source>
        <translation>%1 ist ein symbolischer Link auf das Foto selbst: ohne --overwrite wird es nicht überschrieben</translation>
    </message>
    <message>
        <source>%1 exists (a symbolic link to %2)</source>
        <translation>%1 gibt es schon (ein symbolischer Link auf %2)</translation>
    </message>
    <message>
        <source>%1 already exists as a symbolic link to %2 (--overwrite replaces the link, --skip-existing keeps it)</source>
        <translation>%1 gibt es schon als symbolischen Link auf %2 (--overwrite ersetzt den Link, --skip-existing behält ihn)</translation>
    </message>
    <message>
        <source>the photo is a symbolic link to %1, which doesn&apos;t exist</source>
        <translation>das Foto ist ein symbolischer Link auf %1, das es nicht gibt</translation>
    </message>
    <message>
        <source>the mask %1 is a symbolic link to %2, which doesn&apos;t exist</source>
        <translation>die Maske %1 ist ein symbolischer Link auf %2, das es nicht gibt</translation>
    </message>
    <message numerus="yes">
        <source>interrupted (%1): %n photo(s) not attempted
</source>
        <translation>
            <numerusform>unterbrochen (%1): %n Foto nicht versucht
</numerusform>
            <numerusform>unterbrochen (%1): %n Fotos nicht versucht
</numerusform>
        </translation>
    </message>
    <message>
        <source>Couldn&apos;t use the network file %1: %2</source>
        <translation>Die Netzdatei %1 konnte nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>Using the network prepared from %1 before (%2).</source>
        <translation>Das früher aus %1 vorbereitete Netz wird verwendet (%2).</translation>
    </message>
    <message>
        <source>The network prepared from %1 before is damaged; preparing it again.</source>
        <translation>Das früher aus %1 vorbereitete Netz ist beschädigt; es wird neu vorbereitet.</translation>
    </message>
    <message>
        <source>Preparing the network from %1, kept in %2 for later runs.</source>
        <translation>Das Netz aus %1 wird vorbereitet und für spätere Läufe in %2 aufbewahrt.</translation>
    </message>
    <message>
        <source>Usage: kestro-erase [options] PHOTO MASK -o OUT
       kestro-erase [options] --masks DIR -o DIR PHOTO...
       kestro-erase [options] --mask FILE -o DIR PHOTO...
       kestro-erase [options] --mask-suffix SUFFIX -o DIR PHOTO...
</source>
        <translation>Aufruf: kestro-erase [Optionen] FOTO MASKE -o ZIEL
        kestro-erase [Optionen] --masks ORDNER -o ORDNER FOTO...
        kestro-erase [Optionen] --mask DATEI -o ORDNER FOTO...
        kestro-erase [Optionen] --mask-suffix SUFFIX -o ORDNER FOTO...
</translation>
    </message>
    <message>
        <source>       kestro-erase [options] --recipe FILE -o DIR PHOTO...

</source>
        <translation>        kestro-erase [Optionen] --recipe DATEI -o ORDNER FOTO...

</translation>
    </message>
    <message>
        <source>Erase a batch with the passes of this erase recipe (File ▸ Save Erase Recipe… of the editor), each photo in the order they were made.</source>
        <translation>Einen Stapel mit den Durchgängen dieses Entfernungsrezepts bearbeiten (Datei ▸ Entfernungsrezept speichern … des Editors), jedes Foto in der Reihenfolge, in der sie entstanden.</translation>
    </message>
    <message>
        <source>Replay a recipe made with another network than this one; the fill will differ.</source>
        <translation>Ein Rezept auch dann anwenden, wenn es mit einem anderen Netz als diesem entstand; die Füllung wird abweichen.</translation>
    </message>
    <message>
        <source>Scale a recipe&apos;s passes to photos of its photo&apos;s shape but another size, as resized copies are; without it they are skipped.</source>
        <translation>Die Durchgänge eines Rezepts auf Fotos in der Form seines Fotos, aber anderer Größe skalieren, wie verkleinerte Kopien sie haben; ohne diese Option werden sie übersprungen.</translation>
    </message>
    <message>
        <source>--any-network and --scale-passes go with --recipe FILE.</source>
        <translation>--any-network und --scale-passes gehören zu --recipe DATEI.</translation>
    </message>
    <message>
        <source>--recipe FILE brings every photo&apos;s masks: it goes without --masks, --mask and --mask-suffix.</source>
        <translation>--recipe DATEI bringt die Masken jedes Fotos mit: es geht ohne --masks, --mask und --mask-suffix.</translation>
    </message>
    <message>
        <source>--recipe names an erase recipe file; %1 is none.</source>
        <translation>--recipe nennt eine Datei mit einem Entfernungsrezept; %1 ist keine.</translation>
    </message>
    <message>
        <source>kestro-erase: %1 was made with another network (SHA-256 %2) than this one (%3), so the fill would differ from the editor&apos;s; --any-network replays it anyway.
</source>
        <translation>kestro-erase: %1 entstand mit einem anderen Netz (SHA-256 %2) als diesem (%3), daher wiche die Füllung von der des Editors ab; --any-network wendet es trotzdem an.
</translation>
    </message>
    <message>
        <source>kestro-erase: warning: %1 was made with another network (SHA-256 %2); the fill differs from the editor&apos;s (--any-network).
</source>
        <translation>kestro-erase: Warnung: %1 entstand mit einem anderen Netz (SHA-256 %2); die Füllung weicht von der des Editors ab (--any-network).
</translation>
    </message>
    <message>
        <source>%1 (--scale-passes scales them)</source>
        <translation>%1 (--scale-passes skaliert die Durchgänge)</translation>
    </message>
</context>
<context>
    <name>Kestro</name>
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
        <source>Erasing failed: </source>
        <translation>Entfernen fehlgeschlagen: </translation>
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
    <message>
        <source>it is a link to %1, which doesn&apos;t exist</source>
        <translation>es ist eine Verknüpfung auf %1, das es nicht gibt</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is a named pipe, not a file</source>
        <translation>es ist eine benannte Pipe, keine Datei</translation>
    </message>
    <message>
        <source>it is a socket, not a file</source>
        <translation>es ist ein Socket, keine Datei</translation>
    </message>
    <message>
        <source>it is a device, not a file</source>
        <translation>es ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>die Datei ist leer</translation>
    </message>
    <message>
        <source>%1 megapixels</source>
        <translation>%1 Megapixel</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: it isn&apos;t in a format Kestro opens.</source>
        <translation>Das Bild konnte nicht gelesen werden: Es hat kein Format, das Kestro öffnet.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as an image: it isn&apos;t in a format Kestro opens.</source>
        <translation>%1 konnte nicht als Bild gelesen werden: Die Datei hat kein Format, das Kestro öffnet.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: its header is incomplete or damaged.</source>
        <translation>Das Bild konnte nicht gelesen werden: Sein Kopf ist unvollständig oder beschädigt.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as an image: its header is incomplete or damaged.</source>
        <translation>%1 konnte nicht als Bild gelesen werden: Der Dateikopf ist unvollständig oder beschädigt.</translation>
    </message>
    <message>
        <source>That image is too large: Kestro opens up to %1.</source>
        <translation>Das Bild ist zu groß: Kestro öffnet bis zu %1.</translation>
    </message>
    <message>
        <source>%1 is too large: Kestro opens up to %2.</source>
        <translation>%1 ist zu groß: Kestro öffnet bis zu %2.</translation>
    </message>
    <message>
        <source>That image is too large: decoding it needs over %1 of memory.</source>
        <translation>Das Bild ist zu groß: Es zu dekodieren braucht über %1 Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>%1 is too large: decoding it needs over %2 of memory.</source>
        <translation>%1 ist zu groß: Die Datei zu dekodieren braucht über %2 Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>Couldn&apos;t decode that image: it is damaged or incomplete.</source>
        <translation>Das Bild konnte nicht dekodiert werden: Es ist beschädigt oder unvollständig.</translation>
    </message>
    <message>
        <source>Couldn&apos;t decode %1: it is damaged or incomplete.</source>
        <translation>%1 konnte nicht dekodiert werden: Die Datei ist beschädigt oder unvollständig.</translation>
    </message>
    <message>
        <source>Erasing at full precision: </source>
        <translation>Es wird mit voller Genauigkeit entfernt: </translation>
    </message>
    <message>
        <source>An export is running. Erase again when it&apos;s done.</source>
        <translation>Ein Export läuft. Radieren Sie erneut, wenn er fertig ist.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1: %2.</source>
        <translation>%1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: it is empty.</source>
        <translation>Das Bild konnte nicht gelesen werden: Es ist leer.</translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file %1.</source>
        <translation>Die PNG-Datei %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file %1: %2.</source>
        <translation>Die PNG-Datei %1 konnte nicht angelegt werden: %2.</translation>
    </message>
    <message>
        <source>Saving %1 failed.</source>
        <translation>Das Speichern von %1 ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Saving %1 failed: %2.</source>
        <translation>Das Speichern von %1 ist fehlgeschlagen: %2.</translation>
    </message>
    <message>
        <source>An erase is running. Export when it&apos;s done.</source>
        <translation>Es wird gerade radiert. Exportieren Sie, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Couldn&apos;t scale the mask to the photo.</source>
        <translation>Die Maske konnte nicht auf die Größe des Fotos gebracht werden.</translation>
    </message>
    <message>
        <source>couldn&apos;t keep its metadata (%1).</source>
        <translation>seine Metadaten konnten nicht erhalten werden (%1).</translation>
    </message>
    <message>
        <source>The server announced %1 bytes, but the model file has %2.</source>
        <translation>Der Server hat %1 Bytes angekündigt, die Modelldatei hat aber %2.</translation>
    </message>
    <message>
        <source>The server sent a web page instead of the model file. A network that wants you to sign in first does that: sign in with your web browser, then try again.</source>
        <translation>Der Server hat statt der Modelldatei eine Webseite gesendet. Das tut ein Netzwerk, bei dem Sie sich zuerst anmelden müssen: Melden Sie sich in Ihrem Webbrowser an und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>The folder %1 is read-only, so the model can&apos;t be stored there.</source>
        <translation>Der Ordner %1 ist schreibgeschützt, daher kann das Modell dort nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>There is a folder at %1, where the model file belongs. Move or delete that folder, then try again.</source>
        <translation>Unter %1, wo die Modelldatei hingehört, liegt ein Ordner. Verschieben oder löschen Sie diesen Ordner und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>The inpainting code could not be loaded: %1</source>
        <translation>Der Programmteil zur Bildergänzung konnte nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>%1 has no function %2</source>
        <translation>%1 hat keine Funktion %2</translation>
    </message>
    <message>
        <source>%1 is of version %2, and this program needs version %3</source>
        <translation>%1 hat die Version %2, dieses Programm braucht die Version %3</translation>
    </message>
    <message>
        <source>Couldn&apos;t go back to that step: its mask doesn&apos;t fit the photo.</source>
        <translation>Dieser Schritt lässt sich nicht wiederherstellen: Seine Maske passt nicht zum Foto.</translation>
    </message>
    <message>
        <source>Exporting failed: %1.</source>
        <translation>Exportieren fehlgeschlagen: %1.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the photo: %1.</source>
        <translation>Das Foto konnte nicht geöffnet werden: %1.</translation>
    </message>
    <message>
        <source>there isn&apos;t enough memory</source>
        <translation>der Arbeitsspeicher reicht nicht aus</translation>
    </message>
    <message>
        <source>an unexpected error occurred</source>
        <translation>ein unerwarteter Fehler ist aufgetreten</translation>
    </message>
    <message>
        <source>Your home folder isn&apos;t known: HOME isn&apos;t set, and the user database names none for your account. Set HOME to your home folder, then start the program again.</source>
        <translation>Ihr persönlicher Ordner ist nicht bekannt: HOME ist nicht gesetzt, und die Benutzerdatenbank nennt keinen für Ihr Konto. Setzen Sie HOME auf Ihren persönlichen Ordner und starten Sie das Programm erneut.</translation>
    </message>
    <message>
        <source>The server announced no length, and the %1 bytes that arrived before the connection closed don&apos;t match the expected checksum.</source>
        <translation>Der Server hat keine Länge angekündigt, und die %1 Bytes, die bis zum Schließen der Verbindung ankamen, passen nicht zur erwarteten Prüfsumme.</translation>
    </message>
    <message>
        <source>%1 TB</source>
        <translation>%1 TB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1, where the model file belongs, is a link to the folder %2. Remove the link, then try again.</source>
        <translation>%1, wo die Modelldatei hingehört, ist ein Verweis auf den Ordner %2. Entfernen Sie den Verweis und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>There isn&apos;t enough free space in %1 (%2 needed, %3 free).</source>
        <translation>In %1 ist nicht genug Platz frei (%2 nötig, %3 frei).</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the network file %1: %2</source>
        <translation>Die Netzdatei %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is of another build of version %2</source>
        <translation>%1 stammt aus einem anderen Build der Version %2</translation>
    </message>
    <message>
        <source>There isn&apos;t enough memory for the network.</source>
        <translation>Für das Netz ist nicht genug Arbeitsspeicher frei.</translation>
    </message>
    <message>
        <source>The network&apos;s code failed with an error of an unknown kind.</source>
        <translation>Der Code des Netzes ist mit einem Fehler unbekannter Art gescheitert.</translation>
    </message>
    <message>
        <source>Precision: full (32-bit floats), because the network can&apos;t run in bfloat16: %1</source>
        <translation>Genauigkeit: voll (32-Bit-Gleitkommazahlen), weil das Netz nicht in bfloat16 laufen kann: %1</translation>
    </message>
    <message>
        <source>bfloat16</source>
        <translation>bfloat16</translation>
    </message>
    <message>
        <source>full (32-bit floats)</source>
        <translation>voll (32-Bit-Gleitkommazahlen)</translation>
    </message>
    <message>
        <source>Precision: %1, as chosen in the editor (Full-Precision Erasing).</source>
        <translation>Genauigkeit: %1, wie im Editor gewählt (Mit voller Genauigkeit entfernen).</translation>
    </message>
    <message>
        <source>Precision: %1, the default on a CPU with %2.</source>
        <translation>Genauigkeit: %1, die Vorgabe auf einer CPU mit %2.</translation>
    </message>
    <message>
        <source>Precision: full (32-bit floats), because this CPU has no native bfloat16 arithmetic.</source>
        <translation>Genauigkeit: voll (32-Bit-Gleitkommazahlen), weil diese CPU kein natives bfloat16-Rechenwerk hat.</translation>
    </message>
    <message>
        <source>Precision: %1, as --precision asks.</source>
        <translation>Genauigkeit: %1, wie mit --precision verlangt.</translation>
    </message>
    <message>
        <source>%1 exists</source>
        <translation>%1 gibt es schon</translation>
    </message>
    <message>
        <source>it couldn&apos;t be read as an image</source>
        <translation>es konnte nicht als Bild gelesen werden</translation>
    </message>
    <message>
        <source>it has %1 megapixels, more than the %2 an export opens</source>
        <translation>es hat %1 Megapixel, mehr als die %2, die ein Export öffnet</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>it couldn&apos;t be decoded</source>
        <translation>es konnte nicht dekodiert werden</translation>
    </message>
    <message>
        <source>The erases are being applied to other photos. Erase again when it&apos;s done.</source>
        <translation>Das Entfernen wird gerade auf andere Fotos angewandt. Entfernen Sie erneut, wenn es fertig ist.</translation>
    </message>
    <message>
        <source>Applied the erases: written %1, skipped %2, failed %3.</source>
        <translation>Entfernen angewandt: %1 geschrieben, %2 übersprungen, %3 fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as a mask.</source>
        <translation>%1 konnte nicht als Maske gelesen werden.</translation>
    </message>
    <message>
        <source>The mask %1 is %2 × %3 pixels, not of the photo&apos;s shape (%4 × %5 upright): nothing was loaded.</source>
        <translation>Die Maske %1 hat %2 × %3 Pixel, nicht die Form des Fotos (%4 × %5 aufrecht): Es wurde nichts geladen.</translation>
    </message>
    <message>
        <source>The erase recipe is damaged: %1.</source>
        <translation>Das Entfernungsrezept ist beschädigt: %1.</translation>
    </message>
    <message>
        <source>pass %1</source>
        <translation>Durchgang %1</translation>
    </message>
    <message>
        <source>the size of %1</source>
        <translation>die Größe von %1</translation>
    </message>
    <message>
        <source>the mask of %1</source>
        <translation>die Maske von %1</translation>
    </message>
    <message>
        <source>The file is too large to be an erase recipe.</source>
        <translation>Die Datei ist zu groß für ein Entfernungsrezept.</translation>
    </message>
    <message>
        <source>The file is no erase recipe, or it is damaged.</source>
        <translation>Die Datei ist kein Entfernungsrezept, oder sie ist beschädigt.</translation>
    </message>
    <message>
        <source>its version</source>
        <translation>seine Version</translation>
    </message>
    <message>
        <source>The erase recipe is of version %1; this Kestro reads version %2 only.</source>
        <translation>Das Entfernungsrezept hat die Version %1; dieses Kestro liest nur Version %2.</translation>
    </message>
    <message>
        <source>the photo&apos;s size</source>
        <translation>die Größe des Fotos</translation>
    </message>
    <message>
        <source>the network&apos;s SHA-256</source>
        <translation>die SHA-256-Prüfsumme des Netzes</translation>
    </message>
    <message>
        <source>the list of passes</source>
        <translation>die Liste der Durchgänge</translation>
    </message>
    <message>
        <source>the size of pass %1</source>
        <translation>die Größe von Durchgang %1</translation>
    </message>
    <message>
        <source>Couldn&apos;t write the erase recipe %1: %2.</source>
        <translation>Das Entfernungsrezept %1 konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the erase recipe %1: %2.</source>
        <translation>Das Entfernungsrezept %1 konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>it is %1 × %2 pixels as stored, the erased photo %3 × %4</source>
        <translation>es hat gespeichert %1 × %2 Pixel, das bearbeitete Foto %3 × %4</translation>
    </message>
    <message>
        <source>; of the same shape, so the passes can be scaled to it when asked</source>
        <translation>; es hat dieselbe Form, daher lassen sich die Durchgänge auf Wunsch darauf skalieren</translation>
    </message>
    <message>
        <source>%1 isn&apos;t a network file (damaged, or not TorchScript): %2</source>
        <translation>%1 ist keine Netzdatei (beschädigt oder kein TorchScript): %2</translation>
    </message>
    <message>
        <source>The chosen file %1 isn&apos;t a valid TorchScript model: %2</source>
        <translation>Die gewählte Datei %1 ist kein gültiges TorchScript-Modell: %2</translation>
    </message>
    <message>
        <source>The downloaded file isn&apos;t a valid TorchScript model: %1</source>
        <translation>Die heruntergeladene Datei ist kein gültiges TorchScript-Modell: %1</translation>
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
        <source>%1[*] — Kestro</source>
        <translation>%1[*] — Kestro</translation>
    </message>
    <message>
        <source>Exported %1.</source>
        <translation>%1 exportiert.</translation>
    </message>
    <message>
        <source>Save changes to &quot;%1&quot; before opening another photo?</source>
        <translation>Änderungen an „%1“ speichern, bevor ein anderes Foto geöffnet wird?</translation>
    </message>
    <message>
        <source>Wait for the erase to finish, then open the photo.</source>
        <translation>Warten Sie, bis das Entfernen fertig ist, und öffnen Sie dann das Foto.</translation>
    </message>
    <message>
        <source>An erase is still running. Quit and throw its result away?</source>
        <translation>Das Entfernen läuft noch. Beenden und sein Ergebnis verwerfen?</translation>
    </message>
    <message>
        <source>&amp;Save…</source>
        <translation>&amp;Speichern …</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>&amp;Verwerfen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
</context>
<context>
    <name>MenuActions</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Export the result at the photo&apos;s full size</source>
        <translation>Das Ergebnis in der vollen Größe des Fotos exportieren</translation>
    </message>
    <message>
        <source>Replay this photo&apos;s erases on other photos of the same camera</source>
        <translation>Das Entfernen dieses Fotos auf anderen Fotos derselben Kamera wiederholen</translation>
    </message>
    <message>
        <source>Save this photo&apos;s erases for kestro-erase --recipe</source>
        <translation>Das Entfernen dieses Fotos für kestro-erase --recipe speichern</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Add a mask image of the photo&apos;s size to the painted mask</source>
        <translation>Ein Maskenbild in der Größe des Fotos zur gemalten Maske hinzufügen</translation>
    </message>
    <message>
        <source>Save the painted mask as a PNG at the photo&apos;s full size, for kestro-erase</source>
        <translation>Die gemalte Maske als PNG in voller Größe des Fotos speichern, für kestro-erase</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>B&amp;ild</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>About Kestro</source>
        <translation>Über Kestro</translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>Keys</source>
        <translation>Tasten</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Removes unwanted objects from photos: paint over them and the LaMa inpainting network fills the area, on this computer.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Entfernt unerwünschte Objekte aus Fotos: Übermalen Sie sie, und das LaMa-Netz zur Bildergänzung füllt den Bereich, auf diesem Computer.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Kestro is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version (GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY. The licence&apos;s full text is under Show Details.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Kestro ist freie Software: Sie können es unter den Bedingungen der GNU General Public License, wie von der Free Software Foundation veröffentlicht, weitergeben und/oder verändern, entweder gemäß Version 3 der Lizenz oder (nach Ihrer Wahl) jeder späteren Version (GPL-3.0-or-later). Es wird OHNE JEDE GEWÄHRLEISTUNG bereitgestellt. Den vollständigen Lizenztext zeigt „Details einblenden“.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Website: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;Website: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Erasing uses the LaMa network of Roman Suvorov et al., &quot;Resolution-robust Large Mask Inpainting with Fourier Convolutions&quot; (WACV 2022), whose weights are published under the Apache License 2.0 (Apache-2.0).&lt;/p&gt;</source>
        <translation>&lt;p&gt;Zum Entfernen dient das Netz LaMa von Roman Suvorov u. a., „Resolution-robust Large Mask Inpainting with Fourier Convolutions“ (WACV 2022), dessen Gewichte unter der Apache License 2.0 (Apache-2.0) veröffentlicht sind.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&amp;Clear Recent</source>
        <translation>&amp;Liste leeren</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>Ö&amp;ffnen …</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>&amp;Zuletzt geöffnet</translation>
    </message>
    <message>
        <source>&amp;Save as PNG…</source>
        <translation>Als PNG &amp;speichern …</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>&amp;Exportieren …</translation>
    </message>
    <message>
        <source>&amp;Apply Erases to Other Photos…</source>
        <translation>Entfernen auf &amp;andere Fotos anwenden …</translation>
    </message>
    <message>
        <source>Save Erase Re&amp;cipe…</source>
        <translation>Entfernungs&amp;rezept speichern …</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Einfügen</translation>
    </message>
    <message>
        <source>&amp;Load Mask…</source>
        <translation>Maske &amp;laden …</translation>
    </message>
    <message>
        <source>Save &amp;Mask…</source>
        <translation>Maske &amp;speichern …</translation>
    </message>
    <message>
        <source>&amp;Erase Masked Area</source>
        <translation>Maskierten Bereich &amp;entfernen</translation>
    </message>
    <message>
        <source>&amp;Clear Mask</source>
        <translation>Maske &amp;leeren</translation>
    </message>
    <message>
        <source>&amp;Revert to Original</source>
        <translation>Zum &amp;Original zurückkehren</translation>
    </message>
    <message>
        <source>Co&amp;mpare</source>
        <translation>&amp;Vergleichen</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>Ver&amp;größern</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation>In das &amp;Fenster einpassen</translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation>O&amp;riginalgröße</translation>
    </message>
    <message>
        <source>&amp;Full Screen</source>
        <translation>&amp;Vollbild</translation>
    </message>
    <message>
        <source>Full-&amp;Precision Erasing</source>
        <translation>&amp;Mit voller Genauigkeit entfernen</translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation>&amp;Tastenkürzel</translation>
    </message>
    <message>
        <source>&amp;About Kestro</source>
        <translation>Ü&amp;ber Kestro</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>Mnemonics</name>
    <message>
        <source>Hide &amp;Details…</source>
        <translation>&amp;Details ausblenden …</translation>
    </message>
    <message>
        <source>Show &amp;Details…</source>
        <translation>&amp;Details einblenden …</translation>
    </message>
</context>
<context>
    <name>ModelBanner</name>
    <message>
        <source>Inpainting model</source>
        <translation>Modell zur Bildergänzung</translation>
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
        <source>Downloading model… %1%</source>
        <translation>Modell wird heruntergeladen … %1 %</translation>
    </message>
    <message>
        <source>Download the model again</source>
        <translation>Das Modell erneut herunterladen</translation>
    </message>
    <message>
        <source>Install %1 again</source>
        <translation>%1 erneut installieren</translation>
    </message>
    <message>
        <source>Delete the inpainting model (your own file, %1)? Erasing will need a model installed again.</source>
        <translation>Das Modell zur Bildergänzung löschen (eigene Datei, %1)? Zum Entfernen muss dann wieder ein Modell installiert werden.</translation>
    </message>
    <message>
        <source>Delete the inpainting model (%1)? Erasing will need it downloaded again.</source>
        <translation>Das Modell zur Bildergänzung löschen (%1)? Zum Entfernen muss es dann erneut heruntergeladen werden.</translation>
    </message>
    <message>
        <source>Trying again…</source>
        <translation>Neuer Versuch läuft…</translation>
    </message>
    <message>
        <source>Attempt %1 failed: %2</source>
        <translation>Versuch %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>&amp;Download model</source>
        <translation>&amp;Modell herunterladen</translation>
    </message>
    <message>
        <source>&amp;Try again</source>
        <translation>Erneut &amp;versuchen</translation>
    </message>
    <message>
        <source>I&amp;nstall from file…</source>
        <translation>Aus Datei ins&amp;tallieren …</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <comment>stops the download</comment>
        <translation>Abb&amp;rechen</translation>
    </message>
    <message>
        <source>De&amp;lete model</source>
        <translation>Modell lö&amp;schen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Install Anyway</source>
        <translation>&amp;Trotzdem installieren</translation>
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
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>JPEG image (*.jpg *.jpeg)</source>
        <translation>JPEG-Bild (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>WebP image (*.webp)</source>
        <translation>WebP-Bild (*.webp)</translation>
    </message>
    <message>
        <source>TIFF image (*.tif *.tiff)</source>
        <translation>TIFF-Bild (*.tif *.tiff)</translation>
    </message>
    <message>
        <source>Save Erase Recipe</source>
        <translation>Entfernungsrezept speichern</translation>
    </message>
    <message>
        <source>Erase recipe (*.kestro-recipe)</source>
        <translation>Entfernungsrezept (*.kestro-recipe)</translation>
    </message>
    <message>
        <source>Load Mask</source>
        <translation>Maske laden</translation>
    </message>
    <message>
        <source>Save Mask</source>
        <translation>Maske speichern</translation>
    </message>
    <message>
        <source>Apply Erases to Other Photos</source>
        <translation>Entfernen auf andere Fotos anwenden</translation>
    </message>
    <message>
        <source>Replay every erase of this photo on other photos of the same camera or size. Each result is written beside its photo as NAME-erased, in the photo&apos;s format.</source>
        <translation>Jedes Entfernen dieses Fotos auf anderen Fotos derselben Kamera oder Größe wiederholen. Jedes Ergebnis wird neben sein Foto als NAME-erased geschrieben, im Format des Fotos.</translation>
    </message>
    <message>
        <source>Choose &amp;Photos…</source>
        <translation>&amp;Fotos auswählen …</translation>
    </message>
    <message>
        <source>Choose a &amp;Folder…</source>
        <translation>Einen &amp;Ordner auswählen …</translation>
    </message>
    <message>
        <source>Photos, Results &amp;Elsewhere…</source>
        <translation>Fotos, Ergebnisse anders&amp;wohin …</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Photos to Apply the Erases To</source>
        <translation>Fotos, auf die das Entfernen angewandt wird</translation>
    </message>
    <message>
        <source>Folder for the Results</source>
        <translation>Ordner für die Ergebnisse</translation>
    </message>
    <message>
        <source>%1 of the photos have this photo&apos;s shape but another size. Scale the erases to them, as for a watermark on resized copies?</source>
        <translation>%1 der Fotos haben die Form dieses Fotos, aber eine andere Größe. Das Entfernen auf sie skalieren, wie für ein Wasserzeichen auf verkleinerten Kopien?</translation>
    </message>
    <message>
        <source>&amp;Scale the Erases</source>
        <translation>Entfernen &amp;skalieren</translation>
    </message>
    <message>
        <source>S&amp;kip Them</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>Some erases of this photo were made with another network than the one installed now. Replayed with this one, their fill will differ from what you see. Go on?</source>
        <translation>Einige Entfernungen dieses Fotos entstanden mit einem anderen Netz als dem jetzt installierten. Mit diesem wiederholt, weicht ihre Füllung von dem ab, was Sie sehen. Fortfahren?</translation>
    </message>
    <message>
        <source>&amp;Go On</source>
        <translation>&amp;Fortfahren</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>%1 of the results exist already. Replace them?</source>
        <translation>%1 der Ergebnisse gibt es schon. Ersetzen?</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>&amp;Ersetzen</translation>
    </message>
    <message>
        <source>&amp;Keep Them</source>
        <translation>&amp;Behalten</translation>
    </message>
</context>
<context>
    <name>ToolbarActions</name>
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
        <source>Zoom out</source>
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
        <source>Zoom in</source>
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
    <message>
        <source>photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <source>[photo]</source>
        <translation>[Foto]</translation>
    </message>
</context>
</TS>
