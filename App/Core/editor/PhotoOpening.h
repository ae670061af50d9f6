#pragma once

#include "editor/PhotoExport.h"
#include "image/ImageCodec.h"
#include "image/PixelImage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <variant>

// The editor's opens: a photo decoded from a file or from pasted or dropped
// bytes on a worker thread, with the message for one that can't be opened
// and where it came from. Only the latest open is delivered; a later one
// supersedes one still running, which stops between strips of pixels and
// whose result is dropped. GUI thread only, apart from the decoding.
class PhotoOpening {
public:
    // A decoded photo, or the message that says why there is none.
    using Opened = std::variant<PixelImage, QString>;
    // Decodes a photo, or says why it can't, and tells where it came from.
    using Decode = std::function<Opened(const ImageCodec::DecodeLimits&, PhotoSource&)>;
    using Done = std::function<void(const Opened&, const PhotoSource&)>;

    // `done` gets the result of the latest open on the GUI thread, unless
    // `owner` is gone by then.
    PhotoOpening(QObject* owner, Done done);
    PhotoOpening(const PhotoOpening&) = delete;
    PhotoOpening& operator=(const PhotoOpening&) = delete;

    static Decode ofFile(const QString& path);
    static Decode ofData(const QByteArray& bytes);

    // Starts decoding and returns at once.
    void start(Decode decode);

private:
    QPointer<QObject> m_owner;
    Done m_done;
    // Counts the opens started; shared with the decode tasks, so one that
    // is superseded before it starts skips its work.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
};
