// Decoding photos for the editor and kestro-erase under a pixel budget,
// each input sent to the loader of its format (VipsPhotoLoader, or
// QtPhotoLoader for the formats libvips would hand to ImageMagick); starting
// libvips; reading a photo's metadata; and writing the editor's PNG.

#include "image/ImageCodec.h"

#include "image/HeifMetadata.h"
#include "image/ImageWriterMetadata.h"
#include "image/QtPhotoLoader.h"
#include "image/VipsHelpers.h"
#include "image/VipsPhotoLoader.h"

#include <QBuffer>
#include <QMimeDatabase>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vips/vips8>

#include <algorithm>
#include <mutex>
#include <optional>

using namespace VipsHelpers;
using vips::VError;
using vips::VImage;
using vips::VSource;

namespace ImageCodec {
namespace {

// How much of a file the header checks read: a JPEG's size marker may follow
// large metadata.
constexpr qint64 headLength = 256 * 1024;

DecodeResult decode(
    const SourceMaker& makeSource, QIODevice& device, const QByteArray& head, qint64 size, const DecodeLimits& limits)
{
    initialise();
    if (const char* loader = findOurLoader(makeSource))
        return VipsPhotoLoader::decode(makeSource, loader, device, head, size, limits);
    return QtPhotoLoader::decode(device, head, size, limits);
}

MaskResult decodeMask(const SourceMaker& makeSource, QIODevice& device, const DecodeLimits& limits)
{
    initialise();
    const char* loader = findOurLoader(makeSource);
    if (!loader)
        return DecodeError::NoSource;
    return VipsPhotoLoader::decodeMask(makeSource, loader, device, limits);
}

std::optional<PixelSize> uprightSize(const SourceMaker& makeSource, QIODevice& device, const QByteArray& head)
{
    initialise();
    if (const char* loader = findOurLoader(makeSource))
        return VipsPhotoLoader::uprightSize(makeSource, loader);
    return QtPhotoLoader::uprightSize(device, head);
}

} // namespace

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("kestro") != 0)
            qFatal("libvips could not be started");
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoadJxl", FALSE);
        silenceOtherSniffers(g_type_from_name("VipsForeignLoad"));
        // Bad input is reported by the editor's message alone; libvips would
        // print its warnings about it to the terminal.
        g_log_set_handler(
            "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // The operation cache would hand back the old header of a file that
        // was replaced on disk.
        vips_cache_set_max(0);
    });
}

void limitThreadsPerOperation(int threads)
{
    initialise();
    vips_concurrency_set(std::max(1, threads));
}

DecodeResult decodeFile(const QString& path, const DecodeLimits& limits)
{
    // Only regular files: reading a pipe or a device could wait forever.
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return DecodeError::NoSource;
    // A source from a file name: unlike new_from_file, libvips reads no
    // options out of a name such as "photo.jpg[shrink=8]".
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(headLength);
    file.seek(0);
    return decode([&name] { return VSource::new_from_file(name.constData()); }, file, head, file.size(), limits);
}

DecodeResult decodeData(const QByteArray& bytes, const DecodeLimits& limits)
{
    if (bytes.isEmpty())
        return DecodeError::NoSource;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode([&bytes] { return VSource::new_from_memory(bytes.constData(), size_t(bytes.size())); }, buffer,
        bytes.left(headLength), bytes.size(), limits);
}

std::optional<PixelSize> uprightSizeOfFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(headLength);
    file.seek(0);
    return uprightSize([&name] { return VSource::new_from_file(name.constData()); }, file, head);
}

std::optional<PixelSize> uprightSizeOfData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return uprightSize([&bytes] { return VSource::new_from_memory(bytes.constData(), size_t(bytes.size())); }, buffer,
        bytes.left(headLength));
}

MaskResult decodeMaskFile(const QString& path, const DecodeLimits& limits)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return DecodeError::NoSource;
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly))
        return DecodeError::NoSource;
    return decodeMask([&name] { return VSource::new_from_file(name.constData()); }, device, limits);
}

Metadata readMetadata(const QString& path)
{
    initialise();
    const QByteArray name = QFile::encodeName(path);
    const auto makeSource = [&name] { return VSource::new_from_file(name.constData()); };
    if (name.isEmpty() || !QFileInfo(path).isFile() || !findOurLoader(makeSource))
        return {};
    try {
        const VImage image = VImage::new_from_source(makeSource(), "");
        Metadata metadata;
        metadata.exif = blobOf(image, VIPS_META_EXIF_NAME);
        metadata.xmp = blobOf(image, VIPS_META_XMP_NAME);
        metadata.pixels = qint64(image.width()) * image.height();
        metadata.iptc = blobOf(image, VIPS_META_IPTC_NAME);
        const QByteArray loader
            = image.get_typeof("vips-loader") ? QByteArray(image.get_string("vips-loader")) : QByteArray();
        // libvips 8.14 reads no EXIF from TIFF; exiv2 does.
        if (metadata.exif.isEmpty() && loader.startsWith("tiffload"))
            metadata.exif = ImageWriterMetadata::exifOfTiff(path);
        // Nor IPTC from PNG.
        if (metadata.iptc.isEmpty() && loader.startsWith("pngload"))
            metadata.iptc = ImageWriterMetadata::iptcOfPng(path);
        // Nor the XMP of a HEIC or AVIF written by libheif's own API.
        if (metadata.xmp.isEmpty() && loader.startsWith("heifload"))
            metadata.xmp = HeifMetadata::xmpOf(path);
        metadata.bitsPerChannel = int(vips_format_sizeof(image.format())) * 8;
        return metadata;
    } catch (const VError&) {
        vips_error_clear();
        return {};
    }
}

std::optional<EncodeError> encodePNG(const PixelImage& image, const QString& path, QString* reason)
{
    initialise();
    // QSaveFile's words for the system's reason, as the error leaves it.
    const auto failed = [reason](EncodeError error, const QFileDevice& file) {
        if (reason)
            *reason = file.error() == QFileDevice::NoError ? QString() : file.errorString();
        return error;
    };
    if (image.width <= 0 || image.height <= 0 || image.data.size() < image.width * image.height * 4)
        return EncodeError::WriteFailed;
    QSaveFile file(path);
    // Unbuffered, so write() reports what really reached the file: through
    // Qt's buffer a write cut short by a full disk still counts as complete
    // and commit() then installs the truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(EncodeError::CannotCreate, file);

    VipsBlob* blob = nullptr;
    try {
        const VImage rgba = VImage::new_from_memory(const_cast<char*>(image.data.constData()),
            size_t(image.width * image.height * 4), int(image.width), int(image.height), 4, VIPS_FORMAT_UCHAR);
        const VImage rgb = rgba.extract_band(0, VImage::option()->set("n", 3))
                               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        // Compression 1 with every filter came out both smaller and faster
        // than the default on photos.
        blob = rgb.pngsave_buffer(
            VImage::option()->set("compression", 1)->set("filter", int(VIPS_FOREIGN_PNG_FILTER_ALL)));
    } catch (const VError&) {
        vips_error_clear();
        file.cancelWriting();
        return EncodeError::WriteFailed;
    }
    size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    // A short write is not an error to QSaveFile, which would then commit a
    // truncated file; check the count ourselves.
    // A write may also stop short without an error (a file-size limit); the
    // next one then fails with the system's reason.
    qint64 done = 0;
    while (done < qint64(length)) {
        const qint64 count = file.write(static_cast<const char*>(bytes) + done, qint64(length) - done);
        if (count <= 0)
            break;
        done += count;
    }
    const bool written = done == qint64(length) && file.error() == QFileDevice::NoError;
    vips_area_unref(VIPS_AREA(blob));
    if (!written) {
        const EncodeError error = failed(EncodeError::WriteFailed, file);
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return failed(EncodeError::WriteFailed, file);
    return std::nullopt;
}

QStringList readableMimeTypes()
{
    initialise();
    return VipsHelpers::readableMimeTypes() + QtPhotoLoader::readableMimeTypes();
}

QStringList openFilePatterns()
{
    const QMimeDatabase database;
    QStringList patterns;
    for (const QString& type : readableMimeTypes())
        patterns += database.mimeTypeForName(type).globPatterns();
    patterns.removeDuplicates();
    return patterns;
}

} // namespace ImageCodec
