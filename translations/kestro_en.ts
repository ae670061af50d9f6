<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ApplyProgress</name>
    <message>
        <source>Applying Erases</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel applying the erases</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Written: %1. Skipped: %2. Failed: %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: skipped, %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: failed, %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply Erases to Other Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BottomBar</name>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo size</source>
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
    <message>
        <source>Clear &amp;mask</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <message>
        <source>C&amp;ancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CanvasPainter</name>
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
    <name>CanvasView</name>
    <message>
        <source>No photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo %1, %2%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compare divider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1%</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Drop a photo here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or click Open to choose one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No photo is open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (photo %2 × %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling the export…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting… reading the photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting… pass %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting… writing the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 pixels. Paint over what to erase.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The clipboard holds no image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undid erase pass %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undid the last stroke</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redid erase pass %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redid the last stroke</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EraseTexts</name>
    <message>
        <source>Try &apos;kestro-erase --help&apos; for more information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file to write, or in a batch the folder (made when missing).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OUT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase a batch: the folder of masks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DIR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In a batch, write every photo as png, jpg, webp or tif (default: the photo&apos;s own format where it is one of them, else png).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EXT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JPEG and WebP quality, 1 to 100 (default 92).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace existing files, the photo itself included when OUT names it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use this network file instead of the installed one; it must have the pinned SHA-256.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run the --model file even when its SHA-256 differs. The file is code: only for files you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download and install the network first (about 200 MB), as the editor does.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fp32 or bf16 (default: the editor&apos;s Full-Precision Erasing setting).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PHOTO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MASK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The mask of a single photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--quality takes a whole number from 1 to 100.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--jobs takes a whole number from 1 to 256.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--precision takes fp32 or bf16.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--trust-model goes with --model FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--model and --download-model exclude each other.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Say where to write with -o OUT.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A batch needs at least one photo after --masks DIR -o DIR.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--masks names a folder of masks; %1 is none.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In a batch, -o names a folder; %1 is a file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--format takes png, jpg, webp or tif.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--format is for batches; a single photo&apos;s format comes from OUT&apos;s extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give a photo and its mask (PHOTO MASK -o OUT), or --masks DIR for a batch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OUT must end in .png, .jpg, .webp or .tif: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no mask named %1.* in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>more than one mask for it in %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another photo of this run is written to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network is installed.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the mask %1 doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t decode the mask %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t read the mask %1 as an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>won&apos;t write over the photo itself without --overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the mask %1 is %2 × %3 pixels, but the photo is %4 × %5 upright</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No network is installed. Run &apos;kestro-erase --download-model&apos; to fetch it (about 200 MB from %1), or download it in the Kestro editor. Without internet, copy %2 from another machine and pass --model FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> &apos;kestro-erase --download-model&apos; fetches it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network file %1 doesn&apos;t exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the network file %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 doesn&apos;t match the expected checksum (its SHA-256 is %2, the network&apos;s is %3). The file is code: pass --trust-model only if you trust where it came from.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning: running %1, whose SHA-256 %2 is not the pinned %3 (--trust-model).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t make a temporary folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the network…
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the photo doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the photo has %1 megapixels, more than the %2 a run opens</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, about %1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Say only what failed: no progress, no lines for the photos written, no summary.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also say which photos were skipped and how long each took.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase a batch with this one mask for every photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A photo&apos;s mask is named as the photo plus SUFFIX (IMG_1_mask.png for IMG_1.jpg with _mask), in the --masks folder or else beside the photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SUFFIX</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read more photos from FILE, one a line; - reads standard input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The names of --from end in a NUL byte rather than a newline (find -print0).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take the photos of a folder&apos;s subfolders too, written to the same subfolders under -o.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip a photo whose output exists, as when resuming a run; it counts as skipped, not failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write one JSON object a line to FILE for every photo: photo, mask, output, status (written, skipped, failed or not attempted), message and seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The photo, or in a batch the photos and folders of photos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not an option; put -- before file names that start with -, as in &apos;kestro-erase [options] -- %1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--overwrite and --skip-existing exclude each other.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mask FILE is every photo&apos;s mask: it goes without --masks and --mask-suffix.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mask names the mask file of every photo; %1 is none.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mask-suffix is a part of a file name, without /.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--null goes with --from FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--%1 is for batches: give --masks DIR, --mask FILE or --mask-suffix SUFFIX.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a folder: erase its photos as a batch, with --masks DIR, --mask FILE or --mask-suffix SUFFIX and -o DIR.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t read the folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder holds no photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t read the list %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists (--overwrite replaces it, --skip-existing keeps it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: warning: erasing at full precision: %1
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: --precision bf16 needs a CPU with native bfloat16 arithmetic (AVX-512 BF16 or AMX), and this one has none; leave it out or give --precision fp32.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: couldn&apos;t make the folder %1: %2
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: couldn&apos;t write the report %1: %2
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t make the folder %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing painted in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the photo has %2 bits per channel; %3 has 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Without internet, copy %1 from another machine and pass --model FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: written to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stopped (%1): %2 photos not attempted
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 written, %2 skipped, %3 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (see above)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 photos (%3 written, %4 skipped, %5 failed), %6 elapsed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read and write photos on N threads, each on a core the network leaves it, while the network erases one at a time (default 3).</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this is the masks folder (--masks): its files are masks, not photos to erase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this is the output folder (-o): its files are results, not photos to erase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: left out: not an image, though named as one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a symbolic link to the photo itself: won&apos;t write over it without --overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 exists (a symbolic link to %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists as a symbolic link to %2 (--overwrite replaces the link, --skip-existing keeps it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the photo is a symbolic link to %1, which doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the mask %1 is a symbolic link to %2, which doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>interrupted (%1): %n photo(s) not attempted
</source>
        <translation>
            <numerusform>interrupted (%1): %n photo not attempted
</numerusform>
            <numerusform>interrupted (%1): %n photos not attempted
</numerusform>
        </translation>
    </message>
    <message>
        <source>Couldn&apos;t use the network file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Using the network prepared from %1 before (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network prepared from %1 before is damaged; preparing it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing the network from %1, kept in %2 for later runs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: kestro-erase [options] PHOTO MASK -o OUT
       kestro-erase [options] --masks DIR -o DIR PHOTO...
       kestro-erase [options] --mask FILE -o DIR PHOTO...
       kestro-erase [options] --mask-suffix SUFFIX -o DIR PHOTO...
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>       kestro-erase [options] --recipe FILE -o DIR PHOTO...

</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase a batch with the passes of this erase recipe (File ▸ Save Erase Recipe… of the editor), each photo in the order they were made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replay a recipe made with another network than this one; the fill will differ.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale a recipe&apos;s passes to photos of its photo&apos;s shape but another size, as resized copies are; without it they are skipped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--any-network and --scale-passes go with --recipe FILE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--recipe FILE brings every photo&apos;s masks: it goes without --masks, --mask and --mask-suffix.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--recipe names an erase recipe file; %1 is none.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: %1 was made with another network (SHA-256 %2) than this one (%3), so the fill would differ from the editor&apos;s; --any-network replays it anyway.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kestro-erase: warning: %1 was made with another network (SHA-256 %2); the fill differs from the editor&apos;s (--any-network).
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (--scale-passes scales them)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kestro</name>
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
        <source>Erasing failed: </source>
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
    <message>
        <source>Can&apos;t write %1: the name must end in .png, .jpg, .webp or .tif.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: the picture is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create a file in %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the encoder failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a link to %1, which doesn&apos;t exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a named pipe, not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a socket, not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a device, not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 megapixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: it isn&apos;t in a format Kestro opens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as an image: it isn&apos;t in a format Kestro opens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: its header is incomplete or damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as an image: its header is incomplete or damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image is too large: Kestro opens up to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is too large: Kestro opens up to %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image is too large: decoding it needs over %1 of memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is too large: decoding it needs over %2 of memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t decode that image: it is damaged or incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t decode %1: it is damaged or incomplete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erasing at full precision: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An export is running. Erase again when it&apos;s done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read that image: it is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the PNG file %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1 failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving %1 failed: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An erase is running. Export when it&apos;s done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t scale the mask to the photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t keep its metadata (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server announced %1 bytes, but the model file has %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent a web page instead of the model file. A network that wants you to sign in first does that: sign in with your web browser, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is read-only, so the model can&apos;t be stored there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is a folder at %1, where the model file belongs. Move or delete that folder, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The inpainting code could not be loaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has no function %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is of version %2, and this program needs version %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t go back to that step: its mask doesn&apos;t fit the photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exporting failed: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t open the photo: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there isn&apos;t enough memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an unexpected error occurred</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your home folder isn&apos;t known: HOME isn&apos;t set, and the user database names none for your account. Set HOME to your home folder, then start the program again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server announced no length, and the %1 bytes that arrived before the connection closed don&apos;t match the expected checksum.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, where the model file belongs, is a link to the folder %2. Remove the link, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There isn&apos;t enough free space in %1 (%2 needed, %3 free).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the network file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is of another build of version %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There isn&apos;t enough memory for the network.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network&apos;s code failed with an error of an unknown kind.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Precision: full (32-bit floats), because the network can&apos;t run in bfloat16: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bfloat16</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>full (32-bit floats)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Precision: %1, as chosen in the editor (Full-Precision Erasing).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Precision: %1, the default on a CPU with %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Precision: full (32-bit floats), because this CPU has no native bfloat16 arithmetic.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Precision: %1, as --precision asks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it couldn&apos;t be read as an image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has %1 megapixels, more than the %2 an export opens</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it couldn&apos;t be decoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The erases are being applied to other photos. Erase again when it&apos;s done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applied the erases: written %1, skipped %2, failed %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1 as a mask.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The mask %1 is %2 × %3 pixels, not of the photo&apos;s shape (%4 × %5 upright): nothing was loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The erase recipe is damaged: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pass %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the size of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the mask of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is too large to be an erase recipe.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is no erase recipe, or it is damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The erase recipe is of version %1; this Kestro reads version %2 only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the photo&apos;s size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the network&apos;s SHA-256</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the list of passes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the size of pass %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the erase recipe %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the erase recipe %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is %1 × %2 pixels as stored, the erased photo %3 × %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; of the same shape, so the passes can be scaled to it when asked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t a network file (damaged, or not TorchScript): %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chosen file %1 isn&apos;t a valid TorchScript model: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded file isn&apos;t a valid TorchScript model: %1</source>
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
        <source>%1[*] — Kestro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exported %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save changes to &quot;%1&quot; before opening another photo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wait for the erase to finish, then open the photo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An erase is still running. Quit and throw its result away?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuActions</name>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export the result at the photo&apos;s full size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replay this photo&apos;s erases on other photos of the same camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save this photo&apos;s erases for kestro-erase --recipe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a mask image of the photo&apos;s size to the painted mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the painted mask as a PNG at the photo&apos;s full size, for kestro-erase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Kestro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Kestro %1&lt;/h3&gt;&lt;p&gt;Removes unwanted objects from photos: paint over them and the LaMa inpainting network fills the area, on this computer.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Kestro is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version (GPL-3.0-or-later). It comes with ABSOLUTELY NO WARRANTY. The licence&apos;s full text is under Show Details.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Website: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;Erasing uses the LaMa network of Roman Suvorov et al., &quot;Resolution-robust Large Mask Inpainting with Fourier Convolutions&quot; (WACV 2022), whose weights are published under the Apache License 2.0 (Apache-2.0).&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save as PNG…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Apply Erases to Other Photos…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Erase Re&amp;cipe…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Load Mask…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;Mask…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Erase Masked Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear Mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Revert to Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Co&amp;mpare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Full Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full-&amp;Precision Erasing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Kestro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Mnemonics</name>
    <message>
        <source>Hide &amp;Details…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show &amp;Details…</source>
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
        <source>Downloading model… %1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the model again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install %1 again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the inpainting model (your own file, %1)? Erasing will need a model installed again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the inpainting model (%1)? Erasing will need it downloaded again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trying again…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attempt %1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Download model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I&amp;nstall from file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <comment>stops the download</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>De&amp;lete model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Install Anyway</source>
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
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JPEG image (*.jpg *.jpeg)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WebP image (*.webp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TIFF image (*.tif *.tiff)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Erase Recipe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Erase recipe (*.kestro-recipe)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load Mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Mask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply Erases to Other Photos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replay every erase of this photo on other photos of the same camera or size. Each result is written beside its photo as NAME-erased, in the photo&apos;s format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose &amp;Photos…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a &amp;Folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos, Results &amp;Elsewhere…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photos to Apply the Erases To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder for the Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of the photos have this photo&apos;s shape but another size. Scale the erases to them, as for a watermark on resized copies?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Scale the Erases</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;kip Them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some erases of this photo were made with another network than the one installed now. Replayed with this one, their fill will differ from what you see. Go on?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Go On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of the results exist already. Replace them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keep Them</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ToolbarActions</name>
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
        <source>Zoom out</source>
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
        <source>Zoom in</source>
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
    <message>
        <source>photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[photo]</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
