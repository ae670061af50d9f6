// The libvips helpers of ImageCodec's loaders: our loader list and the
// other loaders' sniffers silenced, loading and reading headers, computing in
// the calling thread, and the conversion to opaque RGBA.

#include "image/VipsHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

using vips::VError;
using vips::VImage;
using vips::VSource;

namespace VipsHelpers {
namespace {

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

qint64 sampleBytes(VipsBandFormat format)
{
    return qint64(vips_format_sizeof(format));
}

} // namespace

QStringList readableMimeTypes()
{
    QStringList types;
    for (const Format& format : formats) {
        if (vips_type_find("VipsOperation", format.loader) != 0)
            types += QString::fromLatin1(format.mimeTypes).split(QLatin1Char(' '));
    }
    return types;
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
VImage computeInThisThread(const VImage& image, const std::function<bool()>& cancelled)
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

const char* findOurLoader(const SourceMaker& makeSource)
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
    // libjpeg reads a scan that stops short of the rows its header declares
    // as a mere warning ("premature end of data segment") and fills the rest
    // with grey, so JPEG fails on warnings too. Valid files that libjpeg
    // remarks on (bytes after the end, fill bytes) raise none.
    const bool jpeg = std::strcmp(loader, "jpegload_source") == 0;
    vips::VOption* options = VImage::option()
                                 ->set("source", source)
                                 ->set("out", &out)
                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                 ->set("fail_on", jpeg ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED);
    // Decoding at a reduced size where the format can.
    if (shrink > 1 && jpeg)
        options->set("shrink", shrink);
    else if (shrink > 1 && std::strcmp(loader, "webpload_source") == 0)
        options->set("scale", 1.0 / shrink);
    VImage::call(loader, options);
    return out;
}

std::optional<Header> readHeader(const SourceMaker& makeSource, const char* loader)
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

QByteArray blobOf(const VImage& image, const char* name)
{
    if (image.get_typeof(name) == 0)
        return {};
    size_t length = 0;
    const void* data = image.get_blob(name, &length);
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

} // namespace VipsHelpers
