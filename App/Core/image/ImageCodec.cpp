// Decoding photos for the editor and kestro-erase (libvips, or Qt's readers
// for the formats libvips would hand to ImageMagick) under a pixel budget,
// and writing the editor's PNG.

#include "image/ImageCodec.h"

#include "image/ImageHeader.h"
#include "image/ImageWriterMetadata.h"
#include "image/QtImageReaders.h"

#include <QBuffer>
#include <QMimeDatabase>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <vips/vips8>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

using vips::VError;
using vips::VImage;
using vips::VSource;

namespace ImageCodec {
namespace {

// Up to this size the loaded pixels are decoded into memory first, in the
// calling thread (see decodeUpright); larger images stream through in it.
constexpr qint64 materialiseLimit = qint64(512) << 20;

// How much of a file the header checks read: a JPEG's size marker may follow
// large metadata.
constexpr qint64 headLength = 256 * 1024;

struct Format {
    const char* loader; // libvips nickname of the loader family
    const char* mimeTypes;
};

// The photo formats libvips decodes for us, best first (a drop offering
// several takes the first). Everything else is refused, so a text file is
// never read as a matrix and no loader libvips marks untrusted ever runs but
// JPEG XL's, whose decoder is fuzzed and maintained.
constexpr Format formats[] = {
    { "pngload", "image/png" },
    { "jpegload", "image/jpeg" },
    { "webpload", "image/webp" },
    { "tiffload", "image/tiff" },
    { "heifload", "image/heif image/heic image/avif" },
    { "jxlload", "image/jxl" },
    { "gifload", "image/gif" },
};

// The formats QtImageReaders decodes for us, by Qt's name.
struct QtFormat {
    const char* name;
    const char* mimeTypes;
};

constexpr QtFormat qtFormats[] = {
    { "bmp", "image/bmp" },
    { "ppm", "image/x-portable-pixmap image/x-portable-graymap image/x-portable-bitmap image/x-portable-anymap" },
    { "tga", "image/x-tga" },
    { "ico", "image/vnd.microsoft.icon" },
};

bool isOurNickname(const char* nickname)
{
    if (!nickname)
        return false;
    for (const Format& format : formats) {
        if (std::strncmp(nickname, format.loader, std::strlen(format.loader)) == 0)
            return true;
    }
    return false;
}

// Only our loaders may look at a file to say whether it is theirs: every
// other loader's sniffers are taken out, so libvips' own search never asks
// them. A text loader's sniffer reads a whole file looking for a first line,
// which freezes the editor for seconds on a large file of zeros.
void silenceOtherSniffers(GType type)
{
    guint count = 0;
    GType* children = g_type_children(type, &count);
    for (guint i = 0; i < count; ++i) {
        // Kept referenced for the life of the process, so the change stays.
        auto* loadClass = static_cast<VipsForeignLoadClass*>(g_type_class_ref(children[i]));
        if (!isOurNickname(VIPS_OBJECT_CLASS(loadClass)->nickname)) {
            loadClass->is_a = nullptr;
            loadClass->is_a_buffer = nullptr;
            loadClass->is_a_source = nullptr;
        }
        silenceOtherSniffers(children[i]);
    }
    g_free(children);
}

// Copies the decoded RGB rows into RGBA with the fourth byte 255.
PixelImage toPixelImage(const VImage& rgb)
{
    size_t size = 0;
    auto* bytes = static_cast<uchar*>(rgb.write_to_memory(&size));
    const qint64 width = rgb.width();
    const qint64 height = rgb.height();
    const qint64 n = width * height;
    QByteArray data(qsizetype(n * 4), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(data.data());
    for (qint64 i = 0; i < n; ++i) {
        out[i * 4] = bytes[i * 3];
        out[i * 4 + 1] = bytes[i * 3 + 1];
        out[i * 4 + 2] = bytes[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    g_free(bytes);
    return PixelImage(width, height, std::move(data));
}

// Any band layout and pixel type to 8-bit sRGB with three bands, the
// transparent parts on white.
VImage toOpaqueRGB(VImage image)
{
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.has_alpha())
        image = image.flatten(VImage::option()->set("background", std::vector<double> { 255, 255, 255 }));
    if (image.bands() > 3)
        image = image.extract_band(0, VImage::option()->set("n", 3));
    else if (image.bands() < 3) {
        const VImage gray = image.extract_band(0);
        image = VImage::bandjoin({ gray, gray, gray });
    }
    return image;
}

// Computes `image` into memory in the calling thread alone, top to bottom.
// libvips 8.14's worker threads sometimes lose a loader's error (a damaged
// file then opens with a black band now and then); one thread never does.
VImage computeInThisThread(const VImage& image, const std::function<bool()>& cancelled = {})
{
    VImage out = VImage::new_memory();
    if (vips_image_pipelinev(out.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, image.get_image(), nullptr) != 0
        || vips_image_write_prepare(out.get_image()) != 0)
        throw VError();
    vips_image_remove(out.get_image(), VIPS_META_SEQUENTIAL);
    VipsRegion* region = vips_region_new(image.get_image());
    constexpr int strip = 64;
    for (int top = 0; top < image.height(); top += strip) {
        VipsRect rect { 0, top, image.width(), std::min(strip, image.height() - top) };
        bool failed = (cancelled && cancelled()) || vips_region_prepare(region, &rect) != 0;
        for (int y = top; !failed && y < top + rect.height; ++y)
            failed = vips_image_write_line(out.get_image(), y, VIPS_REGION_ADDR(region, 0, y)) != 0;
        if (failed) {
            g_object_unref(region);
            throw VError("cancelled or failed");
        }
    }
    g_object_unref(region);
    return out;
}

qint64 sampleBytes(VipsBandFormat format)
{
    return qint64(vips_format_sizeof(format));
}

// `makeSource` opens the input afresh for each step.

// The nickname of the loader that recognises the input, when it is one of
// ours; a missing or unreadable file fails here already.
template <typename MakeSource> const char* findOurLoader(const MakeSource& makeSource)
{
    try {
        VSource source = makeSource();
        const char* typeName = vips_foreign_find_load_source(source.get_source());
        const char* nickname = typeName ? vips_nickname_find(g_type_from_name(typeName)) : nullptr;
        if (isOurNickname(nickname))
            return nickname;
    } catch (const VError&) { }
    vips_error_clear();
    return nullptr;
}

VImage load(VSource source, const char* loader, int shrink)
{
    VImage out;
    vips::VOption* options = VImage::option()
                                 ->set("source", source)
                                 ->set("out", &out)
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    // Decoding at a reduced size where the format can.
    if (shrink > 1 && std::strcmp(loader, "jpegload_source") == 0)
        options->set("shrink", shrink);
    else if (shrink > 1 && std::strcmp(loader, "webpload_source") == 0)
        options->set("scale", 1.0 / shrink);
    VImage::call(loader, options);
    return out;
}

struct Header {
    qint64 width = 0; // as stored, before the orientation is applied
    qint64 height = 0;
    qint64 pixelBytes = 0; // of one loaded pixel, all bands
    bool hasProfile = false;
};

template <typename MakeSource> std::optional<Header> readHeader(const MakeSource& makeSource, const char* loader)
{
    try {
        const VImage image = load(makeSource(), loader, 1);
        const Header header { image.width(), image.height(), image.bands() * sampleBytes(image.format()),
            image.get_typeof(VIPS_META_ICC_NAME) != 0 };
        if (header.width <= 0 || header.height <= 0)
            return std::nullopt;
        return header;
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

// The shrink-on-load factor (1, 2, 4 or 8) that still leaves at least a
// factor of two to the final resampling, which keeps its quality.
int loadShrink(const char* loader, qint64 stored, int side)
{
    if (std::strcmp(loader, "jpegload_source") != 0 && std::strcmp(loader, "webpload_source") != 0)
        return 1;
    int shrink = 1;
    while (shrink < 8 && stored / (shrink * 2) >= qint64(side) * 2)
        shrink *= 2;
    return shrink;
}

// Memory the loader itself holds at once for the whole image, where the
// header checks do not know the format.
qint64 loaderMemory(const char* loader, const Header& header, int shrink)
{
    const qint64 pixels = header.width * header.height;
    if (std::strcmp(loader, "webpload_source") == 0) // decodes the whole frame
        return pixels / (qint64(shrink) * shrink) * 4;
    if (std::strcmp(loader, "heifload_source") == 0) // YCbCr planes and RGB
        return pixels * 6;
    if (std::strcmp(loader, "tiffload_source") == 0) // a strip can hold it all
        return pixels * header.pixelBytes;
    return 0;
}

// Page 0, upright, shrunk to a longest side of at most `side`, never
// enlarged. The loader runs in this thread only (see computeInThisThread);
// the resampling of the pixels in memory may use libvips' threads. Throws
// VError.
template <typename MakeSource>
PixelImage decodeUpright(const MakeSource& makeSource, const char* loader, const Header& header, int side, int shrink,
    const std::function<bool()>& cancelled)
{
    vips::VOption* options = VImage::option()->set("height", side)->set("size", VIPS_SIZE_DOWN);
    // An embedded profile is converted to sRGB. Without one the pixels are
    // taken as sRGB already: libvips 8.14 shifts the colours of such an image
    // when asked for an export profile.
    if (header.hasProfile)
        options->set("export_profile", "srgb");
    const VImage loaded = load(makeSource(), loader, shrink);
    const qint64 loadedBytes = qint64(loaded.width()) * loaded.height() * header.pixelBytes;
    // The small result is turned upright afterwards: turning needs the whole
    // image, which the steps below read top to bottom.
    options->set("no_rotate", true);
    if (loadedBytes <= materialiseLimit) {
        VImage pixels = computeInThisThread(loaded, cancelled);
        // Marked as read top to bottom, as a loader's are: thumbnail then
        // keeps the rows its shrink and reduce steps share in a line cache.
        // Without it every tile computes them again, ten times over on a
        // 256-megapixel image.
        pixels.set(VIPS_META_SEQUENTIAL, 1);
        return toPixelImage(toOpaqueRGB(pixels.thumbnail_image(side, options)).copy_memory().autorot());
    }
    // Too large to hold: the whole pipeline streams through this thread.
    return toPixelImage(computeInThisThread(toOpaqueRGB(loaded.thumbnail_image(side, options)), cancelled).autorot());
}

// A BMP, PNM, TGA or ICO file through Qt's reader (our own for TGA), under the same rules as
// libvips' loaders: the header first, then the pixel budget, then the
// pixels, flattened onto white and shrunk by the same resampling.
DecodeResult decodeThroughQt(QIODevice& device, const QByteArray& head, qint64 size, const DecodeLimits& limits)
{
    const std::optional<QByteArray> format = QtImageReaders::formatOf(head);
    if (!format || !QtImageReaders::canRead(*format))
        return DecodeError::NoSource;
    const std::optional<QtImageReaders::Header> header = QtImageReaders::readHeader(device, *format);
    if (!header)
        return DecodeError::NoProperties;
    const qint64 pixels = header->width * header->height;
    if (pixels > limits.pixelBudget)
        return DecodeError::TooManyPixels;
    // Qt decodes the whole image at four bytes a pixel.
    if (pixels * 4 > decoderMemoryLimit)
        return DecodeError::TooMuchMemory;
    const ImageHeader::Cost cost
        = *format == "tga" ? ImageHeader::estimateTga(head, size) : ImageHeader::estimate(head, size);
    if (cost.tooShort)
        return DecodeError::Undecodable;
    const std::optional<QImage> image = QtImageReaders::read(device, *format);
    if (!image)
        return DecodeError::Undecodable;
    try {
        VipsImage* copy = vips_image_new_from_memory_copy(
            image->constBits(), size_t(image->sizeInBytes()), image->width(), image->height(), 4, VIPS_FORMAT_UCHAR);
        if (!copy)
            throw VError();
        const VImage rgba = VImage(copy).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const qint64 stored = std::max(image->width(), image->height());
        const int side = int(limits.largestSide > 0 ? std::min<qint64>(stored, limits.largestSide) : stored);
        return toPixelImage(toOpaqueRGB(rgba.thumbnail_image(
            side, VImage::option()->set("height", side)->set("size", VIPS_SIZE_DOWN)->set("no_rotate", true))));
    } catch (const VError&) {
        vips_error_clear();
        return DecodeError::Undecodable;
    }
}

template <typename MakeSource>
DecodeResult decode(
    const MakeSource& makeSource, QIODevice& device, const QByteArray& head, qint64 size, const DecodeLimits& limits)
{
    initialise();
    const char* loader = findOurLoader(makeSource);
    if (!loader)
        return decodeThroughQt(device, head, size, limits);
    const std::optional<Header> header = readHeader(makeSource, loader);
    if (!header)
        return DecodeError::NoProperties;
    if (header->width * header->height > limits.pixelBudget)
        return DecodeError::TooManyPixels;
    const qint64 stored = std::max(header->width, header->height);
    const int side = int(limits.largestSide > 0 ? std::min<qint64>(stored, limits.largestSide) : stored);
    const int shrink = loadShrink(loader, stored, side);
    const ImageHeader::Cost cost = ImageHeader::estimate(head, size);
    if (cost.tooShort)
        return DecodeError::Undecodable;
    if (std::max(cost.decoderMemory, loaderMemory(loader, *header, shrink)) > decoderMemoryLimit)
        return DecodeError::TooMuchMemory;
    if (std::strcmp(loader, "gifload_source") == 0 && ImageHeader::gifFrameIsShort(device))
        return DecodeError::Undecodable;
    try {
        return decodeUpright(makeSource, loader, *header, side, shrink, limits.cancelled);
    } catch (const VError&) {
        vips_error_clear();
        return DecodeError::Undecodable;
    }
}

// The stored file at full size, upright, its bands as stored, decoded in
// this thread (see computeInThisThread). Throws VError.
template <typename MakeSource> VImage uprightAtFullSize(const MakeSource& makeSource, const char* loader)
{
    return computeInThisThread(load(makeSource(), loader, 1)).autorot();
}

// Eight bits a band, the alpha channel kept; colour other than RGB or grey
// becomes sRGB.
VImage eightBitBands(VImage image)
{
    const VipsInterpretation kind = image.interpretation();
    const bool plain
        = kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_MULTIBAND;
    if (image.format() == VIPS_FORMAT_UCHAR && plain)
        return image;
    image = image.colourspace(image.bands() <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
    return image.format() == VIPS_FORMAT_UCHAR ? image : image.cast(VIPS_FORMAT_UCHAR);
}

// The mask bytes of an 8-bit image of any band count (see decodeMaskFile).
QByteArray maskBytes(const VImage& image)
{
    const int bands = image.bands();
    const bool alpha = image.has_alpha();
    const int colourBands = alpha ? bands - 1 : bands;
    size_t size = 0;
    auto* bytes = static_cast<uchar*>(image.write_to_memory(&size));
    const qint64 n = qint64(image.width()) * image.height();
    QByteArray mask(qsizetype(n), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(mask.data());

    bool uniform = alpha;
    for (qint64 i = 1; uniform && i < n; ++i)
        uniform = std::memcmp(bytes + i * bands, bytes, size_t(colourBands)) == 0;
    for (qint64 i = 0; i < n; ++i) {
        const uchar* pixel = bytes + i * bands;
        if (uniform) {
            out[i] = pixel[bands - 1];
            continue;
        }
        // Luma weights of Rec. 709 in 256ths: a grey level stays itself.
        const int luma = colourBands >= 3 ? (54 * pixel[0] + 183 * pixel[1] + 19 * pixel[2] + 128) >> 8 : pixel[0];
        out[i] = alpha ? uchar((luma * pixel[bands - 1] + 127) / 255) : uchar(luma);
    }
    g_free(bytes);
    return mask;
}

template <typename MakeSource>
MaskResult decodeMask(const MakeSource& makeSource, QIODevice& device, const DecodeLimits& limits)
{
    initialise();
    const char* loader = findOurLoader(makeSource);
    if (!loader)
        return DecodeError::NoSource;
    const std::optional<Header> header = readHeader(makeSource, loader);
    if (!header)
        return DecodeError::NoProperties;
    if (header->width * header->height > limits.pixelBudget)
        return DecodeError::TooManyPixels;
    // The rows a short GIF frame leaves out would come back blank: paint lost.
    if (std::strcmp(loader, "gifload_source") == 0 && ImageHeader::gifFrameIsShort(device))
        return DecodeError::Undecodable;
    try {
        const VImage image = eightBitBands(uprightAtFullSize(makeSource, loader));
        return MaskPlane { image.width(), image.height(), maskBytes(image) };
    } catch (const VError&) {
        vips_error_clear();
        return DecodeError::Undecodable;
    }
}

template <typename MakeSource>
std::optional<PixelSize> uprightSize(const MakeSource& makeSource, QIODevice& device, const QByteArray& head)
{
    initialise();
    if (const char* loader = findOurLoader(makeSource)) {
        try {
            const VImage image = load(makeSource(), loader, 1);
            PixelSize size { image.width(), image.height() };
            // Orientations 5 to 8 turn the picture a quarter.
            const int orientation
                = image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
            if (orientation >= 5 && orientation <= 8)
                std::swap(size.width, size.height);
            if (size.width <= 0 || size.height <= 0)
                return std::nullopt;
            return size;
        } catch (const VError&) {
            vips_error_clear();
            return std::nullopt;
        }
    }
    const std::optional<QByteArray> format = QtImageReaders::formatOf(head);
    if (!format || !QtImageReaders::canRead(*format))
        return std::nullopt;
    const std::optional<QtImageReaders::Header> header = QtImageReaders::readHeader(device, *format);
    if (!header)
        return std::nullopt;
    return PixelSize { header->width, header->height };
}

QByteArray blobOf(const VImage& image, const char* name)
{
    if (image.get_typeof(name) == 0)
        return {};
    size_t length = 0;
    const void* data = image.get_blob(name, &length);
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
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
        // libvips 8.14 reads no EXIF from TIFF; exiv2 does.
        if (metadata.exif.isEmpty() && image.get_typeof("vips-loader")
            && QByteArray(image.get_string("vips-loader")).startsWith("tiffload"))
            metadata.exif = ImageWriterMetadata::exifOfTiff(path);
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
    QStringList types;
    for (const Format& format : formats) {
        if (vips_type_find("VipsOperation", format.loader) != 0)
            types += QString::fromLatin1(format.mimeTypes).split(QLatin1Char(' '));
    }
    for (const QtFormat& format : qtFormats) {
        if (QtImageReaders::canRead(format.name))
            types += QString::fromLatin1(format.mimeTypes).split(QLatin1Char(' '));
    }
    return types;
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
