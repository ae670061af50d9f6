#include "HeifFiles.h"

#include "TestImages.h"

#include <QFile>

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <memory>

namespace HeifFiles {
namespace {

template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* object) const { Free(object); }
};
using Context = std::unique_ptr<heif_context, Freer<heif_context, heif_context_free>>;
using Encoder = std::unique_ptr<heif_encoder, Freer<heif_encoder, heif_encoder_release>>;
using Image = std::unique_ptr<heif_image, Freer<const heif_image, heif_image_release>>;
using Handle = std::unique_ptr<heif_image_handle, Freer<const heif_image_handle, heif_image_handle_release>>;

bool failed(const heif_error& error, const char* step)
{
    if (error.code == heif_error_Ok)
        return false;
    ADD_FAILURE() << "libheif can't " << step << ": " << error.message;
    return true;
}

} // namespace

Block xmp(const QByteArray& packet)
{
    return { "mime", "application/rdf+xml", packet };
}

QString write(const QString& path, int width, int height, Codec codec, const QList<Block>& blocks)
{
    const Context context(heif_context_alloc());
    heif_encoder* encoder = nullptr;
    if (failed(heif_context_get_encoder_for_format(
                   context.get(), codec == Codec::Hevc ? heif_compression_HEVC : heif_compression_AV1, &encoder),
            "find an encoder"))
        return {};
    const Encoder ownedEncoder(encoder);
    heif_image* image = nullptr;
    if (failed(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image),
            "create an image"))
        return {};
    const Image ownedImage(image);
    if (failed(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8), "add a plane"))
        return {};
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const QByteArray pixels = TestImages::patternPixels(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int band = 0; band < 3; ++band)
                plane[y * stride + x * 3 + band] = uint8_t(pixels[(qsizetype(y) * width + x) * 4 + band]);
        }
    }
    heif_image_handle* handle = nullptr;
    if (failed(heif_context_encode_image(context.get(), image, encoder, nullptr, &handle), "encode"))
        return {};
    const Handle ownedHandle(handle);
    for (const Block& block : blocks) {
        const heif_error error = block.itemType == "mime" && block.contentType == "application/rdf+xml"
            ? heif_context_add_XMP_metadata(context.get(), handle, block.data.constData(), int(block.data.size()))
            : heif_context_add_generic_metadata(context.get(), handle, block.data.constData(), int(block.data.size()),
                block.itemType.constData(), block.contentType.constData());
        if (failed(error, "add a metadata block"))
            return {};
    }
    if (failed(heif_context_write_to_file(context.get(), QFile::encodeName(path).constData()), "write the file"))
        return {};
    return path;
}

} // namespace HeifFiles
