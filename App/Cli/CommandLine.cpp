/*
 * Turns the program's argument list into either a filled EraseRequest or a text with an exit
 * status, and leaves printing and exiting to the caller. parse() declares the options, lets
 * QCommandLineParser split the arguments, answers help and version, copies the raw values into the
 * request and then checks them. Rules shared by both forms come first, then isBatch() splits the
 * path into the batch rules and the rules for a single photo. A failed check returns at once
 * through usage() with status 2, so the first problem found is the one reported. The file system
 * is asked only whether names exist and whether they are files or folders.
 */
#include "CommandLine.h"

#include "EraseTexts.h"
#include "image/ImageWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Built on each call rather than held as a constant, so that tr() answers in the language in force
// at that moment.
QString description()
{
    return EraseTexts::tr(
        "Removes the painted objects from photos with the inpainting network of the Kestro editor.\n"
        "\n"
        "A mask is any image of the photo's upright size: white erases, black keeps, and grey is the\n"
        "soft edge, as the editor's brush paints it. A mask with transparency and one colour throughout\n"
        "is read from its transparency. In a batch, a photo's mask is the file in the masks folder with\n"
        "the same name before its extension (with --mask-suffix, that name and the suffix), or the one\n"
        "--mask file; a photo without one is reported and skipped. A folder given as a photo stands for\n"
        "the image files in it, whatever the case of their extensions (with --recursive, in its\n"
        "subfolders too, mirrored under -o); --from reads more names from a file, one a line.\n"
        "\n"
        "Photos are erased at full size, up to %1 megapixels (a header claiming more is refused before\n"
        "decoding, so a run stays within 24 GiB of memory). OUT's extension chooses the format: .png,\n"
        ".jpg, .webp or .tif. The result is 8-bit sRGB with the sRGB profile, and keeps the photo's\n"
        "EXIF (orientation reset, the pixels being upright), IPTC and XMP (WebP has no place for IPTC:\n"
        "there it is kept in the XMP). An existing file is never replaced without --overwrite, and a\n"
        "failed write leaves no file behind. A full disk stops the run.\n"
        "\n"
        "Each photo written is one line on standard output; failures go to standard error, and a batch\n"
        "ends with how many photos were written, skipped and failed. The network is the one the editor\n"
        "installed. Exit status: 0 when no photo failed, 1 when some failed, 2 for bad usage, and after\n"
        "SIGINT, SIGTERM or SIGHUP the signal's own (130, 143 or 129 in a shell).")
        .arg(CommandLine::pixelLimit / 1'000'000);
}

// Qt's help with our two forms in place of its one generated usage line.
QString helpText(const QCommandLineParser& parser)
{
    // Qt's text opens with its own usage line, so everything up to and including the first newline
    // is cut. Were there no newline, indexOf() would give -1, mid(0) would follow and the whole
    // text would stay.
    const QString text = parser.helpText();
    return EraseTexts::tr("Usage: kestro-erase [options] PHOTO MASK -o OUT\n"
                          "       kestro-erase [options] --masks DIR -o DIR PHOTO...\n"
                          "       kestro-erase [options] --mask FILE -o DIR PHOTO...\n"
                          "       kestro-erase [options] --mask-suffix SUFFIX -o DIR PHOTO...\n")
        + EraseTexts::tr("       kestro-erase [options] --recipe FILE -o DIR PHOTO...\n\n")
        + text.mid(text.indexOf(QLatin1Char('\n')) + 1);
}

// Wraps a problem as the exit that parse() hands back: the program's name in front, a pointer to
// --help on a second line, and status 2. The result converts to ParsedCommandLine, which is why a
// check can return it directly.
CommandLineExit usage(const QString& problem)
{
    return { QStringLiteral("kestro-erase: ") + problem + QLatin1Char('\n')
            + EraseTexts::tr("Try 'kestro-erase --help' for more information.") + QLatin1Char('\n'),
        2 };
}

// A whole number in [low, high], or nothing.
std::optional<int> number(const QString& text, int low, int high)
{
    // toInt() clears ok for empty text, for trailing characters as in "92%" and for values beyond
    // an int, so these give nothing, just as a number out of range does. With 1 to 100, "92" gives
    // 92 while "0" and "101" give nothing.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// The first argument before "--" that starts with a dash and is no option
// but names a file or looks like one: what a parser reading it as options
// would refuse as a row of unknown letters.
std::optional<QString> dashedFileName(const QStringList& arguments)
{
    // Starts at 1 because entry 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Behind "--" the parser takes everything as a positional argument, so a dash there can't
        // have caused the error.
        if (argument == QLatin1String("--"))
            break;
        // A lone "-" is skipped too: it is how --from names standard input.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        // "-img.jpg" is caught by its dot even when no such file exists. With two dashes the dot
        // isn't enough, and "--img.jpg" must exist to be taken for a file name.
        if (QFileInfo::exists(argument)
            || (!argument.startsWith(QLatin1String("--")) && argument.contains(QLatin1Char('.'))))
            return argument;
    }
    return std::nullopt;
}

} // namespace

namespace CommandLine {

ParsedCommandLine parse(const QStringList& arguments)
{
    // Help and version are declared as ordinary options and parse() is called rather than
    // process(), which would print and end the program by itself on an error.
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, EraseTexts::tr("Show this help and exit."));
    // Takes the capital V because -v stands for --verbose; Qt's own addVersionOption() would claim
    // the small one.
    const QCommandLineOption version(
        { QStringLiteral("V"), QStringLiteral("version") }, EraseTexts::tr("Show the version and exit."));
    const QCommandLineOption quiet({ QStringLiteral("q"), QStringLiteral("quiet") },
        EraseTexts::tr("Say only what failed: no progress, no lines for the photos written, no summary."));
    const QCommandLineOption verbose({ QStringLiteral("v"), QStringLiteral("verbose") },
        EraseTexts::tr("Also say which photos were skipped and how long each took."));
    const QCommandLineOption output({ QStringLiteral("o"), QStringLiteral("output") },
        EraseTexts::tr("The file to write, or in a batch the folder (made when missing)."), EraseTexts::tr("OUT"));
    const QCommandLineOption masks(
        QStringLiteral("masks"), EraseTexts::tr("Erase a batch: the folder of masks."), EraseTexts::tr("DIR"));
    const QCommandLineOption mask(QStringLiteral("mask"),
        EraseTexts::tr("Erase a batch with this one mask for every photo."), EraseTexts::tr("FILE"));
    const QCommandLineOption maskSuffix(QStringLiteral("mask-suffix"),
        EraseTexts::tr("A photo's mask is named as the photo plus SUFFIX (IMG_1_mask.png for IMG_1.jpg with _mask), in "
                       "the --masks folder or else beside the photo."),
        EraseTexts::tr("SUFFIX"));
    const QCommandLineOption from(QStringLiteral("from"),
        EraseTexts::tr("Read more photos from FILE, one a line; - reads standard input."), EraseTexts::tr("FILE"));
    const QCommandLineOption null(QStringLiteral("null"),
        EraseTexts::tr("The names of --from end in a NUL byte rather than a newline (find -print0)."));
    const QCommandLineOption recursive({ QStringLiteral("r"), QStringLiteral("recursive") },
        EraseTexts::tr("Take the photos of a folder's subfolders too, written to the same subfolders under -o."));
    const QCommandLineOption format(QStringLiteral("format"),
        EraseTexts::tr(
            "In a batch, write every photo as png, jpg, webp or tif (default: the photo's own format where it "
            "is one of them, else png)."),
        EraseTexts::tr("EXT"));
    // The default given here is what value() returns when the option is absent, so number() gets
    // text to read either way. Keep it in step with EraseRequest::quality.
    const QCommandLineOption quality(QStringLiteral("quality"),
        EraseTexts::tr("JPEG and WebP quality, 1 to 100 (default 92)."), EraseTexts::tr("Q"), QStringLiteral("92"));
    const QCommandLineOption overwrite(QStringLiteral("overwrite"),
        EraseTexts::tr("Replace existing files, the photo itself included when OUT names it."));
    const QCommandLineOption skipExisting(QStringLiteral("skip-existing"),
        EraseTexts::tr("Skip a photo whose output exists, as when resuming a run; it counts as skipped, not failed."));
    const QCommandLineOption report(QStringLiteral("report"),
        EraseTexts::tr("Write one JSON object a line to FILE for every photo: photo, mask, output, status (written, "
                       "skipped, failed or not attempted), message and seconds."),
        EraseTexts::tr("FILE"));
    const QCommandLineOption model(QStringLiteral("model"),
        EraseTexts::tr("Use this network file instead of the installed one; it must have the pinned SHA-256."),
        EraseTexts::tr("FILE"));
    const QCommandLineOption trust(QStringLiteral("trust-model"),
        EraseTexts::tr(
            "Run the --model file even when its SHA-256 differs. The file is code: only for files you trust."));
    const QCommandLineOption download(QStringLiteral("download-model"),
        EraseTexts::tr("Download and install the network first (about 200 MB), as the editor does."));
    const QCommandLineOption precision(QStringLiteral("precision"),
        EraseTexts::tr("fp32 or bf16 (default: the editor's Full-Precision Erasing setting)."), EraseTexts::tr("P"));
    // As with --quality, the default is text that goes through the same range check;
    // EraseRequest::jobs holds the same number.
    const QCommandLineOption jobs(QStringLiteral("jobs"),
        EraseTexts::tr("Read and write photos on N threads, each on a core the network leaves it, while the network "
                       "erases one at a time (default 3)."),
        EraseTexts::tr("N"), QStringLiteral("3"));
    const QCommandLineOption recipe(QStringLiteral("recipe"),
        EraseTexts::tr("Erase a batch with the passes of this erase recipe (File ▸ Save Erase Recipe… of the "
                       "editor), each photo in the order they were made."),
        EraseTexts::tr("FILE"));
    const QCommandLineOption anyNetwork(QStringLiteral("any-network"),
        EraseTexts::tr("Replay a recipe made with another network than this one; the fill will differ."));
    const QCommandLineOption scalePasses(QStringLiteral("scale-passes"),
        EraseTexts::tr("Scale a recipe's passes to photos of its photo's shape but another size, as resized copies "
                       "are; without it they are skipped."));
    // The help lists the options in this order. An option declared above but left out here would
    // be refused as unknown when given.
    parser.addOptions({ help, version, quiet, verbose, output, masks, mask, maskSuffix, from, null, recursive, format,
        quality, overwrite, skipExisting, report, model, trust, download, precision, jobs, recipe, anyNetwork,
        scalePasses });
    // These names serve the help text; the parser doesn't enforce how many positional arguments
    // come. The counts are checked further down, separately for a batch and for a single photo.
    parser.addPositionalArgument(
        EraseTexts::tr("PHOTO"), EraseTexts::tr("The photo, or in a batch the photos and folders of photos."));
    parser.addPositionalArgument(EraseTexts::tr("MASK"), EraseTexts::tr("The mask of a single photo."));

    // The search for a file name with a dash runs only after parsing has failed, so arguments the
    // parser accepts are not second-guessed.
    if (!parser.parse(arguments)) {
        if (const std::optional<QString> name = dashedFileName(arguments))
            return usage(EraseTexts::tr("%1 is not an option; put -- before file names that start with -, as in "
                                        "'kestro-erase [options] -- %1'.")
                             .arg(*name));
        return usage(parser.errorText());
    }
    // Comes before every check of values and combinations, so --help beside a bad --quality still
    // shows the help with status 0. An unknown option has already failed above. With both given,
    // help wins over version.
    if (parser.isSet(help))
        return CommandLineExit { helpText(parser), 0 };
    if (parser.isSet(version))
        return CommandLineExit { QCoreApplication::applicationName() + QLatin1Char(' ')
                + QCoreApplication::applicationVersion() + QLatin1Char('\n'),
            0 };

    // The values are copied unchecked. For an option that wasn't given and has no default, value()
    // is empty, and the checks below read an empty string as "not given".
    EraseRequest request;
    request.overwrite = parser.isSet(overwrite);
    request.skipExisting = parser.isSet(skipExisting);
    request.modelFile = parser.value(model);
    request.trustModel = parser.isSet(trust);
    request.downloadModel = parser.isSet(download);
    request.output = parser.value(output);
    request.masksFolder = parser.value(masks);
    request.maskFile = parser.value(mask);
    request.maskSuffix = parser.value(maskSuffix);
    request.listFile = parser.value(from);
    request.nullSeparated = parser.isSet(null);
    request.recursive = parser.isSet(recursive);
    request.reportFile = parser.value(report);
    request.recipeFile = parser.value(recipe);
    request.anyNetwork = parser.isSet(anyNetwork);
    request.scalePasses = parser.isSet(scalePasses);
    const QStringList positional = parser.positionalArguments();

    // Options that contradict each other are refused rather than letting one win silently, here
    // and in the pairs below.
    if (parser.isSet(quiet) && parser.isSet(verbose))
        return usage(EraseTexts::tr("--quiet and --verbose exclude each other."));
    request.verbosity = parser.isSet(quiet) ? EraseRequest::Verbosity::Quiet
        : parser.isSet(verbose)             ? EraseRequest::Verbosity::Verbose
                                            : EraseRequest::Verbosity::Normal;
    // An absent option arrives as its default "92" and passes, so a failure here means that the
    // user typed something unusable.
    const std::optional<int> q = number(parser.value(quality), 1, 100);
    if (!q)
        return usage(EraseTexts::tr("--quality takes a whole number from 1 to 100."));
    request.quality = *q;
    // Zero is refused along with negative numbers, so jobs is at least 1 in any request that comes
    // from here.
    const std::optional<int> n = number(parser.value(jobs), 1, 256);
    if (!n)
        return usage(EraseTexts::tr("--jobs takes a whole number from 1 to 256."));
    request.jobs = *n;
    // Lowered first, so that "FP32" is accepted and later code has one spelling to compare. Empty
    // stays empty and leaves the choice to the editor's setting.
    request.precision = parser.value(precision).toLower();
    if (!request.precision.isEmpty() && request.precision != QLatin1String("fp32")
        && request.precision != QLatin1String("bf16"))
        return usage(EraseTexts::tr("--precision takes fp32 or bf16."));
    // The flag speaks about the file of --model; without one there is nothing it could apply to.
    if (request.trustModel && request.modelFile.isEmpty())
        return usage(EraseTexts::tr("--trust-model goes with --model FILE."));
    if (!request.modelFile.isEmpty() && request.downloadModel)
        return usage(EraseTexts::tr("--model and --download-model exclude each other."));
    if (request.overwrite && request.skipExisting)
        return usage(EraseTexts::tr("--overwrite and --skip-existing exclude each other."));

    // --download-model alone only installs the network.
    if (positional.isEmpty() && request.downloadModel && request.output.isEmpty() && !request.isBatch()
        && request.listFile.isEmpty())
        return request;
    // Every request but the one that merely installs the network needs a place to write.
    // --download-model together with photos passes through here like any other run.
    if (request.output.isEmpty())
        return usage(EraseTexts::tr("Say where to write with -o OUT."));

    // Stands before the split into batch and single photo so that both forms refuse it: a batch
    // with --masks and --scale-passes would otherwise pass with a flag that has no recipe to act
    // on.
    if ((request.anyNetwork || request.scalePasses) && request.recipeFile.isEmpty())
        return usage(EraseTexts::tr("--any-network and --scale-passes go with --recipe FILE."));
    // True as soon as a masks folder, a mask file, a mask suffix or a recipe is given. The number
    // of photos plays no part: one photo with --mask is a batch, and its -o names a folder.
    if (request.isBatch()) {
        // findMask() in the plan hands out the recipe before looking at the other ways to find a
        // mask, so a mask option beside it would have no effect.
        if (!request.recipeFile.isEmpty()
            && (!request.maskFile.isEmpty() || !request.masksFolder.isEmpty() || !request.maskSuffix.isEmpty()))
            return usage(EraseTexts::tr("--recipe FILE brings every photo's masks: it goes without --masks, --mask and "
                                        "--mask-suffix."));
        // isFile() is false for a missing name and for a folder alike, and follows a symbolic link
        // to what it points at.
        if (!request.recipeFile.isEmpty() && !QFileInfo(request.recipeFile).isFile())
            return usage(EraseTexts::tr("--recipe names an erase recipe file; %1 is none.").arg(request.recipeFile));
        // One mask for every photo leaves nothing to look up by name. --masks and --mask-suffix
        // may go together: the suffix then applies inside that folder.
        if (!request.maskFile.isEmpty() && (!request.masksFolder.isEmpty() || !request.maskSuffix.isEmpty()))
            return usage(
                EraseTexts::tr("--mask FILE is every photo's mask: it goes without --masks and --mask-suffix."));
        // A list file counts as photos without being opened here; its names are read when the plan
        // is made.
        if (positional.isEmpty() && request.listFile.isEmpty())
            return usage(EraseTexts::tr("A batch needs at least one photo after --masks DIR -o DIR."));
        if (!request.masksFolder.isEmpty() && !QFileInfo(request.masksFolder).isDir())
            return usage(EraseTexts::tr("--masks names a folder of masks; %1 is none.").arg(request.masksFolder));
        if (!request.maskFile.isEmpty() && !QFileInfo(request.maskFile).isFile())
            return usage(
                EraseTexts::tr("--mask names the mask file of every photo; %1 is none.").arg(request.maskFile));
        // The suffix is joined to a photo's base name and compared with the names of files in one
        // folder. No such name contains a slash, so a suffix with one could match nothing.
        if (request.maskSuffix.contains(QLatin1Char('/')))
            return usage(EraseTexts::tr("--mask-suffix is a part of a file name, without /."));
        // The flag changes only how the list is split. Without a batch, the loop over the batch
        // options below refuses it.
        if (request.nullSeparated && request.listFile.isEmpty())
            return usage(EraseTexts::tr("--null goes with --from FILE."));
        // A missing folder passes, as the option's help promises to make it; what is refused is a
        // name already taken by something else.
        const QFileInfo folder(request.output);
        if (folder.exists() && !folder.isDir())
            return usage(EraseTexts::tr("In a batch, -o names a folder; %1 is a file.").arg(request.output));
        request.format = parser.value(format).toLower();
        // formatOf() goes by a file name, so the bare extension is put behind a made-up one: "png"
        // is asked as "photo.png". This keeps the accepted formats in one place, the writer. Empty
        // means that each photo's own format decides.
        if (!request.format.isEmpty() && !ImageWriter::formatOf(QStringLiteral("photo.") + request.format))
            return usage(EraseTexts::tr("--format takes png, jpg, webp or tif."));
        // May be empty when --from brings the photos. Folders are still unexpanded here; the plan
        // opens them.
        request.photos = positional;
        return request;
    }
    // From here on the request is for a single photo, and options that would have no effect on it
    // are refused instead of ignored.
    if (parser.isSet(format))
        return usage(EraseTexts::tr("--format is for batches; a single photo's format comes from OUT's extension."));
    // The message takes the last of an option's names, so the long name must be declared last: {
    // "r", "recursive" } gives "--recursive".
    for (const QCommandLineOption* batchOnly : { &from, &null, &recursive }) {
        if (parser.isSet(*batchOnly))
            return usage(EraseTexts::tr("--%1 is for batches: give --masks DIR, --mask FILE or --mask-suffix SUFFIX.")
                             .arg(batchOnly->names().constLast()));
    }
    // Several photos given without any mask option end up here, which is why the message mentions
    // --masks as well.
    if (positional.size() != 2)
        return usage(EraseTexts::tr("Give a photo and its mask (PHOTO MASK -o OUT), or --masks DIR for a batch."));
    // Tested before the extension of OUT, so that someone who meant a batch hears about the batch
    // form first.
    if (QFileInfo(positional[0]).isDir())
        return usage(EraseTexts::tr("%1 is a folder: erase its photos as a batch, with --masks DIR, --mask FILE or "
                                    "--mask-suffix SUFFIX and -o DIR.")
                         .arg(positional[0]));
    // The extension alone chooses the format of a single photo, so an OUT that the writer can't
    // place is refused before any work starts.
    if (!ImageWriter::formatOf(request.output))
        return usage(EraseTexts::tr("OUT must end in .png, .jpg, .webp or .tif: %1").arg(request.output));
    // Whether the photo exists isn't asked here; ErasePlan::make() finds out and puts it in the
    // task as a problem.
    request.photos = { positional[0] };
    request.mask = positional[1];
    return request;
}

} // namespace CommandLine
