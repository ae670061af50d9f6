#pragma once

#include "erase/EraseRecipe.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class LamaNetwork;

// File ▸ Apply Erases to Other Photos: a recipe's passes replayed on each
// photo at its full size, through the same replay as the export and
// kestro-erase --recipe, written in the photo's own format with its metadata
// as NAME-erased.EXT beside it or into a chosen folder. Any thread; the
// editor runs it on the network thread.
namespace ApplyToPhotos {

struct Options {
    QString folder; // where the outputs go; empty: beside each photo
    bool scale = false; // photos of the recipe's shape at another size take the passes scaled
    bool overwrite = false; // an existing output is replaced (the user was asked)
};

struct Result {
    enum Status { Written, Skipped, Failed };
    QString photo;
    QString output;
    Status status = Failed;
    QString reason; // why it was skipped or failed
};

struct Watch {
    // Told before photo `index` (0-based) of `count` starts.
    std::function<void(int index, int count)> startingPhoto;
    // Asked before each photo and each pass: true stops the run. The photo
    // under way is then left unwritten.
    std::function<bool()> cancelled;
};

// The output of `photo`: its name with "-erased" before the extension, in
// `folder` or beside it; a format we cannot write becomes PNG.
QString outputOf(const QString& photo, const QString& folder);

// The recipe replayed on one photo and written; the photo is left as it is.
Result applyTo(const EraseRecipe& recipe, const QString& photo, const Options& options, const LamaNetwork& network,
    const std::function<bool()>& cancelled = {});

// Every photo in turn, the results of those finished; a cancelled run ends
// with the photos before the one under way.
std::vector<Result> run(const EraseRecipe& recipe, const QStringList& photos, const Options& options,
    const LamaNetwork& network, const Watch& watch = {});

} // namespace ApplyToPhotos
