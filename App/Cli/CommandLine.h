#pragma once

#include "ProgressReport.h"
#include "erase/EraseReplay.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What one run of kestro-erase was asked to do, read from its arguments.
struct EraseRequest {
    using Verbosity = ProgressReport::Verbosity;

    // One photo: photos holds it, mask its mask and output the file to write.
    // A batch (a way to find masks given): photos holds the names given, files
    // or folders, and output the folder.
    QStringList photos;
    QString mask;
    QString masksFolder; // batch: the masks are found here...
    QString maskFile; // ...or this one mask is every photo's
    QString maskSuffix; // a mask's name is its photo's plus this, in masksFolder or beside the photo
    QString listFile; // batch: more photos, one a line ("-" for standard input)
    bool nullSeparated = false; // the list's names end in NUL rather than a newline
    bool recursive = false; // folders' subfolders too, mirrored under output
    bool skipExisting = false; // a photo whose output exists is skipped
    QString reportFile; // one JSON line a photo goes here
    Verbosity verbosity = Verbosity::Normal;
    QString output;
    QString format; // batch only: the extension every output gets; empty: the photo's own
    int quality = 92;
    bool overwrite = false;
    QString modelFile;
    bool trustModel = false;
    bool downloadModel = false;
    QString precision; // "fp32", "bf16", or empty for the editor's setting
    int jobs = 3;
    QString recipeFile; // batch: every photo gets the passes of this erase recipe...
    bool anyNetwork = false; // ...even when another network made them
    bool scalePasses = false; // ...and photos of its shape but another size get them scaled

    bool isBatch() const
    {
        return !masksFolder.isEmpty() || !maskFile.isEmpty() || !maskSuffix.isEmpty() || !recipeFile.isEmpty();
    }
};

// How a run ends without erasing anything: the text to print and the exit status.
struct CommandLineExit {
    QString text;
    int status = 0; // 0 after --help or --version, 2 for bad usage
};

using ParsedCommandLine = std::variant<EraseRequest, CommandLineExit>;

namespace CommandLine {

// The largest photo a run opens, in pixels, and the text that says so.
inline constexpr qint64 pixelLimit = EraseReplay::pixelLimit; // the editor's export opens the same

// `arguments` as QCoreApplication::arguments() gives them, program name first.
ParsedCommandLine parse(const QStringList& arguments);

} // namespace CommandLine
