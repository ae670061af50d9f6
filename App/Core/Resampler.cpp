#include "Resampler.h"

#include <vips/vips8>

#include <cstring>

namespace {

bool startVips()
{
    static const bool started = [] {
        if (VIPS_INIT("kestro") != 0)
            return false;
        // Cached operations would keep pointers into buffers we free.
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// Resizing by a ratio can land a pixel short of the size asked for when the
// ratio is not exact in floating point; the missing edge row or column is
// repeated, an extra one dropped.
vips::VImage toExactSize(const vips::VImage& image, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return image;
    return image.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

} // namespace

namespace Resampler {

QByteArray scale(const QByteArray& source, int width, int height, int bands, int newWidth, int newHeight)
{
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0
        || source.size() < qsizetype(width) * height * bands || !startVips())
        return {};
    try {
        const vips::VImage input = vips::VImage::new_from_memory(
            const_cast<char*>(source.constData()), size_t(source.size()), width, height, bands, VIPS_FORMAT_UCHAR);
        const double hscale = double(newWidth) / width;
        const double vscale = double(newHeight) / height;
        // Without a reducing gap every reduction is a true Lanczos3 one; the
        // box pre-shrink it would allow softens the network's input.
        const vips::VImage resized = toExactSize(
            input.resize(hscale, vips::VImage::option()->set("vscale", vscale)->set("gap", 0.0)), newWidth, newHeight);
        size_t size = 0;
        void* pixels = resized.write_to_memory(&size);
        QByteArray result(qsizetype(newWidth) * newHeight * bands, '\0');
        if (size != size_t(result.size())) {
            g_free(pixels);
            return {};
        }
        std::memcpy(result.data(), pixels, size);
        g_free(pixels);
        return result;
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

} // namespace Resampler
