<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BusyPanel</name>
    <message>
        <source>Erasing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CanvasView</name>
    <message>
        <source>Before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before / after comparison</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit to window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save PNG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy the result to the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase the masked area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop a photo here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or click Open to choose one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brush</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brush size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feather</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 × %2 pixels. Paint over what to erase.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No photo is open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln erase pass(es)</source>
        <translation>
            <numerusform>%Ln erase pass</numerusform>
            <numerusform>%Ln erase passes</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 px</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1%</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kestro</name>
    <message>
        <source>There isn&apos;t enough free space in %1 (%2 MB needed, %3 MB free).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write into the folder %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the folder %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t install the network as %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the chosen file: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chosen file isn&apos;t a valid TorchScript model: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent more than the expected %1 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t scale the picture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model is still loading. Try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the inpainting model first (see the banner above the canvas).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t decode that image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read that file as an image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erasing failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model&apos;s description (lama_io.json) isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected model inputs (need an image and a mask).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model has no outputs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate an input buffer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected output size.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported output pixel format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported model output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model&apos;s working size doesn&apos;t match the picture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model returned no output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the network: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t store the downloaded model: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file isn&apos;t a valid TorchScript model: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file doesn&apos;t match the expected checksum.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model doesn&apos;t work on 512 × 512 pictures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network file couldn&apos;t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only %1 of %2 bytes could be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download failed (server answered HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection closed after %1 of %2 bytes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model couldn&apos;t be loaded: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> You can delete it and download it again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KestroApp</name>
    <message>
        <source>Saved %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save changes to &quot;%1&quot; before closing?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1[*] — Kestro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as PNG…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase Masked Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Revert to Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit to Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full-Precision Erasing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Kestro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Removes unwanted objects from photos: paint over them and the LaMa inpainting network fills the area, on this computer.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModelBanner</name>
    <message>
        <source>Inpainting model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install from file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erasing needs the LaMa inpainting model (downloaded once, then works offline).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing model…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inpainting model ready (custom file, offline).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inpainting model ready (offline).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the inpainting model? Erasing will need it downloaded again (about 200 MB).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install Model from File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TorchScript model (*.pt *.pth);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file isn&apos;t the published LaMa network (its SHA-256 differs). Only install networks from sources you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install Anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading model… %1%</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PhotoDocument</name>
    <message>
        <source>Untitled</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Open Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as PNG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Removes unwanted objects from photos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A photo to open.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
