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
