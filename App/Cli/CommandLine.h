#pragma once

#include "erase/EraseReplay.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What one run of kestro-erase was asked to do, read from its arguments.
struct EraseRequest {
    // One photo: photos holds it, mask its mask and output the file to write.
    // A batch (masksFolder set): photos holds them all, output the folder.
    QStringList photos;
    QString mask;
    QString masksFolder;
    QString output;
    QString format; // batch only: the extension every output gets; empty: the photo's own
    int quality = 92;
    bool overwrite = false;
    QString modelFile;
    bool trustModel = false;
    bool downloadModel = false;
    QString precision; // "fp32", "bf16", or empty for the editor's setting
    int jobs = 2;

    bool isBatch() const { return !masksFolder.isEmpty(); }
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
