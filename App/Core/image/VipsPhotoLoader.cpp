// Photos and masks through libvips' loaders: the header and budget checks,
// the shrink on load, the decode in the calling thread, and the mask bytes of
// an image of any band count.

#include "image/VipsPhotoLoader.h"

#include "image/ImageHeader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

using namespace ImageCodec;
using namespace VipsHelpers;
using vips::VError;
using vips::VImage;

namespace VipsPhotoLoader {
namespace {

// Up to this size the loaded pixels are decoded into memory first, in the
// calling thread (see decodeUpright); larger images stream through in it.
constexpr qint64 materialiseLimit = qint64(512) << 20;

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

// libvips 8.14's WebP loader copies the decoded frame through its worker
// threads, which sometimes lose the decoder's error: a damaged file then
// opens now and then with black rows. With one worker the error always
// arrives, so a WebP is decoded with one, one at a time; the others'
// operations meanwhile just run on fewer threads.
class OneWorkerFor {
public:
    explicit OneWorkerFor(const char* loader)
        : m_lock(
            std::strcmp(loader, "webpload_source") == 0 ? std::unique_lock(mutex()) : std::unique_lock<std::mutex>())
    {
        if (m_lock) {
            m_previous = vips_concurrency_get();
            vips_concurrency_set(1);
        }
    }
    ~OneWorkerFor()
    {
        if (m_lock)
            vips_concurrency_set(m_previous);
    }
    OneWorkerFor(const OneWorkerFor&) = delete;
    OneWorkerFor& operator=(const OneWorkerFor&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex single;
        return single;
    }
    std::unique_lock<std::mutex> m_lock;
    int m_previous = 0;
};

// Page 0, upright, shrunk to a longest side of at most `side`, never
// enlarged. The loader runs in this thread only (see computeInThisThread);
// the resampling of the pixels in memory may use libvips' threads. Throws
// VError.
PixelImage decodeUpright(const SourceMaker& makeSource, const char* loader, const Header& header, int side, int shrink,
    const std::function<bool()>& cancelled)
{
    vips::VOption* options = VImage::option()->set("height", side)->set("size", VIPS_SIZE_DOWN);
    // An embedded profile is converted to sRGB. Without one the pixels are
    // taken as sRGB already: libvips 8.14 shifts the colours of such an image
    // when asked for an export profile.
    if (header.hasProfile)
        options->set("export_profile", "srgb");
    const OneWorkerFor workers(loader);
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

// The stored file at full size, upright, its bands as stored, decoded in
// this thread (see computeInThisThread). Throws VError.
VImage uprightAtFullSize(const SourceMaker& makeSource, const char* loader)
{
    const OneWorkerFor workers(loader);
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

} // namespace

DecodeResult decode(const SourceMaker& makeSource, const char* loader, QIODevice& device, const QByteArray& head,
    qint64 size, const DecodeLimits& limits)
{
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

MaskResult decodeMask(const SourceMaker& makeSource, const char* loader, QIODevice& device, const DecodeLimits& limits)
{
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

std::optional<PixelSize> uprightSize(const SourceMaker& makeSource, const char* loader)
{
    try {
        const VImage image = load(makeSource(), loader, 1);
        PixelSize size { image.width(), image.height() };
        // Orientations 5 to 8 turn the picture a quarter.
        const int orientation = image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
        if (orientation >= 5 && orientation <= 8)
            std::swap(size.width, size.height);
        if (orientation >= 1 && orientation <= 8)
            size.orientation = orientation;
        if (size.width <= 0 || size.height <= 0)
            return std::nullopt;
        return size;
    } catch (const VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

} // namespace VipsPhotoLoader
