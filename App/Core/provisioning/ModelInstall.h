#pragma once

// The install of a network file: compiling it beside the installed network and
// renaming it into place (atomic, durable, never half-written), the custom
// marker, the files a crash left behind, the chosen file's digest and the free
// space all of it needs. Plain functions that any thread may call; ModelManager
// runs them on the network thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

class LamaNetwork;

namespace ModelInstall {

// Beside the installed network while it is one the user chose rather than the published one.
inline const QString customMarkerName = QStringLiteral("LaMa.custom");

QString uuidText();
std::filesystem::path fsPath(const QString& path);
// The system's text for an error, as a sentence's end: "No such file or directory".
QString errorText(const std::error_code& error);
QString errnoText(int number);

// "Couldn't write into the folder …: reason."
QString folderFailure(const QString& folder, const QString& reason);
// "Couldn't create the folder …: reason."
QString uncreatableFolder(const QString& folder, const std::error_code& error);

// Why the network can't be stored in `folder` (created if missing), found by
// creating a file there and removing it: a read-only filesystem is said to be
// one. Nothing when it can be written.
std::optional<QString> unwritableFolder(const QString& folder);

// The text for a folder that stands where the installed network file goes.
QString folderInTheWay(const QString& target);

// Each folder with the bytes it must take: folders on one filesystem share
// its free space, so their needs add up. Returns the first shortage found.
QString spaceProblem(const QList<std::pair<QString, qint64>>& needs);

// What went wrong in an install: the file itself, or the data folder.
struct InstallProblem {
    bool fileAtFault = false;
    QString description;
    bool namesFile = false; // the description names the file and says what is wrong with it
};

// Compiles `file` into `stagingPath` beside `target`, then renames it over
// `target`: rename is atomic within one filesystem, so the installed network
// is never half-written and a failure leaves the previous one in place. A
// custom network (a `customDigest`) is marked before it takes the place of
// the installed one and a published one unmarked after, so a custom network
// is never taken for the published one, whatever moment the program stops at.
// An install abandoned meanwhile (the program quits) leaves the installed
// network alone. `network` receives the network as compiled. What is said of
// the file names it `shownAs`: `file` may be a copy or a temporary download.
std::optional<InstallProblem> compileInto(const QString& file, const QString& shownAs, const QString& stagingPath,
    const QString& target, const QByteArray& customDigest, const std::atomic<bool>& abandoned,
    std::shared_ptr<LamaNetwork>& network);

// A network of another working size would fail every erase, so it fails here instead.
void checkWorkingSize(const LamaNetwork& network);

// Loads the installed network and checks that the inpainter can use it.
std::shared_ptr<LamaNetwork> loadChecked(const QString& path);

// Makes what the first erase would otherwise wait for (the reduced-precision
// copy), before ready is posted: launch to ready stays well under a second,
// and an erase pressed at ready no longer waits behind it.
void prepareForErasing(const std::shared_ptr<LamaNetwork>& network);

// Files a crash left behind: compiled networks that never reached their
// rename, and downloads in the temporary folder that no running copy holds.
// Called only while no other copy of the program uses the data folder.
void removeLeftovers(const QString& dataFolder);

// A chosen file as read: its digest, or why it couldn't be read or stored.
struct ChosenFile {
    QByteArray digest; // lower-case hexadecimal
    QString problem;
};

// Hashes a chosen file while it copies it to `copyPath` (a new private file),
// after checking that it is a regular file (a pipe or a device could keep the
// reader waiting forever, and the import reads only regular files too) and
// that the data folder has room for the copy and its compiled network. The
// copy is what gets compiled: the file the digest is of, whatever happens to
// the chosen one meanwhile. On failure no copy is left.
ChosenFile readChosenFile(const QString& path, const QString& copyPath, const QString& dataFolder);

// For tests: runs on the network thread with the chosen file's path once it
// has been read, before anything is compiled.
void setChosenFileReadHook(std::function<void(const QString& path)> hook);
void runChosenFileReadHook(const QString& path);

} // namespace ModelInstall
