// Opening a photo off the GUI thread: reading and decoding a file or pasted
// bytes on a one-thread pool, the message when that fails, the photo's
// source and full size for a later export, and handing the latest result
// back to the GUI thread.

#include "editor/PhotoOpening.h"

#include "editor/ImportMessages.h"
#include "editor/TaskBarrier.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

// The upright size of a decoded photo before it was shrunk, and the
// orientation that turned it upright, from the header (a few milliseconds).
template <typename ReadSize>
ImageCodec::PixelSize photoSizeOf(const ImageCodec::DecodeResult& decoded, const ReadSize& readSize)
{
    const auto* photo = std::get_if<PixelImage>(&decoded);
    if (!photo)
        return {};
    const ImageCodec::PixelSize decodedSize { photo->width, photo->height };
    ImageCodec::PixelSize size = readSize().value_or(decodedSize);
    // A photo that was not shrunk is the size it decoded to.
    if (std::max(photo->width, photo->height) < ImageCodec::largestSide) {
        size.width = decodedSize.width;
        size.height = decodedSize.height;
    }
    return size;
}

// One decode at a time: a superseded one still running finishes before the
// next starts, so the memory of two large decodes never adds up. Never
// destroyed, so quitting does not wait for a decode.
QThreadPool& decodePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

PhotoOpening::PhotoOpening(QObject* owner, Done done)
    : m_owner(owner)
    , m_done(std::move(done))
{ }

PhotoOpening::Decode PhotoOpening::ofFile(const QString& path)
{
    return [path](const ImageCodec::DecodeLimits& limits, PhotoSource& source) -> Opened {
        // A folder named with a trailing slash has no file name of its own.
        const QString fileName = QFileInfo(path).fileName();
        const QString name = fileName.isEmpty() ? path : fileName;
        if (const std::optional<QString> reason = ImportMessages::unreadableReason(path))
            return QCoreApplication::translate("Kestro", "Couldn't read %1: %2.").arg(name, *reason);
        // Taken before decoding: a change after it shows at export.
        source = PhotoSource::ofFile(path);
        ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(path, limits);
        if (const auto* error = std::get_if<ImageCodec::DecodeError>(&decoded))
            return ImportMessages::decodeMessage(*error, name);
        source.size = photoSizeOf(decoded, [&path] { return ImageCodec::uprightSizeOfFile(path); });
        return std::get<PixelImage>(std::move(decoded));
    };
}

PhotoOpening::Decode PhotoOpening::ofData(const QByteArray& bytes)
{
    return [bytes](const ImageCodec::DecodeLimits& limits, PhotoSource& source) -> Opened {
        if (bytes.isEmpty())
            return QCoreApplication::translate("Kestro", "Couldn't read that image: it is empty.");
        source = PhotoSource::ofData(bytes);
        ImageCodec::DecodeResult decoded = ImageCodec::decodeData(bytes, limits);
        if (const auto* error = std::get_if<ImageCodec::DecodeError>(&decoded))
            return ImportMessages::decodeMessage(*error, QString());
        source.size = photoSizeOf(decoded, [&bytes] { return ImageCodec::uprightSizeOfData(bytes); });
        return std::get<PixelImage>(std::move(decoded));
    };
}

void PhotoOpening::start(Decode decode)
{
    const quint64 generation = ++*m_generation;
    // The owner holds this object, so while the owner is there when the
    // result arrives, so is `this`.
    decodePool().start([owner = m_owner, this, latest = m_generation, generation, decode = std::move(decode)]() {
        ImageCodec::DecodeLimits limits;
        // A later open stops this one between strips of pixels.
        limits.cancelled = [&latest, generation] { return latest->load() != generation; };
        if (limits.cancelled())
            return;
        PhotoSource source;
        Opened opened = TaskBarrier::run([&] { return decode(limits, source); },
            [](const QString& reason) -> Opened {
                return QCoreApplication::translate("Kestro", "Couldn't open the photo: %1.").arg(reason);
            });
        postToGuiThread(
            owner, [this, latest, generation, opened = std::move(opened), source = std::move(source)](QObject&) {
                if (generation == latest->load())
                    m_done(opened, source);
            });
    });
}
