// The messages of a photo that can't be opened, named and with their reason.

#include "editor/ImportMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's words for an error number, from any thread.
QString systemReason(int number)
{
    // message() returns a string of its own, where strerror may reuse one shared buffer.
    return QString::fromStdString(std::generic_category().message(number));
}

// The photo limit in words a user knows.
QString pixelLimitText()
{
    // Whole millions, rounded down by the integer division: 2,500,000 pixels would read as 2
    // megapixels.
    return QCoreApplication::translate("Kestro", "%1 megapixels").arg(ImageCodec::editorPixelBudget / 1'000'000);
}

QString memoryLimitText()
{
    // Shifting by 20 divides by 1,048,576, so 536,870,912 bytes would read as 512 MB; a remainder
    // is dropped.
    return QCoreApplication::translate("Kestro", "%1 MB").arg(ImageCodec::decoderMemoryLimit >> 20);
}

} // namespace

namespace ImportMessages {

// Goes from the name to what it leads to, then its type, a trial open and the size; the first
// check that fails gives the reason.
std::optional<QString> unreadableReason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link { };
    // lstat looks at the link itself, so it succeeds even when the target is gone. An empty name
    // skips the call and leaves errno unset, hence the explicit ENOENT.
    if (name.isEmpty() || ::lstat(name.constData(), &link) != 0)
        return systemReason(name.isEmpty() ? ENOENT : errno);
    struct stat status { };
    // stat follows links, so the type checks below judge the target: a link to a folder is
    // reported as a folder.
    if (::stat(name.constData(), &status) != 0) {
        // Kept at once, because the Qt calls below may overwrite errno.
        const int number = errno;
        // The name itself was found above, so ENOENT here means the link's target is missing.
        // Other failures, such as a loop of links, keep the system's words.
        if (S_ISLNK(link.st_mode) && number == ENOENT)
            return QCoreApplication::translate("Kestro", "it is a link to %1, which doesn't exist")
                .arg(QFileInfo(QFileInfo(path).symLinkTarget()).fileName());
        return systemReason(number);
    }
    if (S_ISDIR(status.st_mode))
        return QCoreApplication::translate("Kestro", "it is a folder, not a file");
    if (S_ISFIFO(status.st_mode))
        return QCoreApplication::translate("Kestro", "it is a named pipe, not a file");
    if (S_ISSOCK(status.st_mode))
        return QCoreApplication::translate("Kestro", "it is a socket, not a file");
    if (!S_ISREG(status.st_mode))
        return QCoreApplication::translate("Kestro", "it is a device, not a file");
    // Never waits: only regular files get here.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return systemReason(errno);
    ::close(descriptor);
    // Checked after the open, so an empty file without read permission is reported for the
    // permission.
    if (status.st_size == 0)
        return QCoreApplication::translate("Kestro", "the file is empty");
    return std::nullopt;
}

QString decodeMessage(ImageCodec::DecodeError error, const QString& name)
{
    const bool data = name.isEmpty();
    switch (error) {
    case ImageCodec::DecodeError::NoSource:
        return data
            ? QCoreApplication::translate("Kestro", "Couldn't read that image: it isn't in a format Kestro opens.")
            : QCoreApplication::translate("Kestro", "Couldn't read %1 as an image: it isn't in a format Kestro opens.")
                  .arg(name);
    case ImageCodec::DecodeError::NoProperties:
        return data
            ? QCoreApplication::translate("Kestro", "Couldn't read that image: its header is incomplete or damaged.")
            : QCoreApplication::translate(
                "Kestro", "Couldn't read %1 as an image: its header is incomplete or damaged.")
                  .arg(name);
    // Shares the message after the switch, which also catches a value that matches no case.
    case ImageCodec::DecodeError::Undecodable:
        break;
    // Name and limit go into one arg call: with chained calls, a file named "a%2.png" would have
    // its own "%2" replaced by the limit.
    case ImageCodec::DecodeError::TooManyPixels:
        return data ? QCoreApplication::translate("Kestro", "That image is too large: Kestro opens up to %1.")
                          .arg(pixelLimitText())
                    : QCoreApplication::translate("Kestro", "%1 is too large: Kestro opens up to %2.")
                          .arg(name, pixelLimitText());
    case ImageCodec::DecodeError::TooMuchMemory:
        return data
            ? QCoreApplication::translate("Kestro", "That image is too large: decoding it needs over %1 of memory.")
                  .arg(memoryLimitText())
            : QCoreApplication::translate("Kestro", "%1 is too large: decoding it needs over %2 of memory.")
                  .arg(name, memoryLimitText());
    }
    return data ? QCoreApplication::translate("Kestro", "Couldn't decode that image: it is damaged or incomplete.")
                : QCoreApplication::translate("Kestro", "Couldn't decode %1: it is damaged or incomplete.").arg(name);
}

} // namespace ImportMessages
