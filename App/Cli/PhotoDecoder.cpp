/*
 * Turns a photo's path into pixels or a message for the user, settling a missing file and a header
 * over the pixel limit before the decoder is called at all.
 */
#include "PhotoDecoder.h"

#include "CommandLine.h"
#include "EraseTexts.h"
#include "image/ImageCodec.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace PhotoDecoder {

const ImageCodec::DecodeLimits& fullSize()
{
    static const ImageCodec::DecodeLimits limits { 0, CommandLine::pixelLimit, {} };
    return limits;
}

std::variant<PixelImage, QString> decode(const QString& path, qint64 storedPixels)
{
    if (!QFileInfo::exists(path))
        return EraseTexts::tr("the photo doesn't exist");
    // Checked ahead of the decode, so an oversized photo is reported with both counts, in whole
    // millions of pixels: 250,900,000 reads as 250.
    if (storedPixels > CommandLine::pixelLimit)
        return EraseTexts::tr("the photo has %1 megapixels, more than the %2 a run opens")
            .arg(storedPixels / 1'000'000)
            .arg(CommandLine::pixelLimit / 1'000'000);
    ImageCodec::DecodeResult decoded = ImageCodec::decodeFile(path, fullSize());
    if (auto* photo = std::get_if<PixelImage>(&decoded))
        return std::move(*photo);
    // The editor's words for the same failures.
    switch (std::get<ImageCodec::DecodeError>(decoded)) {
    case ImageCodec::DecodeError::Undecodable:
        return QStringLiteral("Couldn't decode that image: it is damaged or incomplete.");
    case ImageCodec::DecodeError::TooManyPixels:
    case ImageCodec::DecodeError::TooMuchMemory:
        return QStringLiteral("Couldn't decode that image.");
    // Both leave the switch for the wording below it, which also covers a value that no case
    // names.
    case ImageCodec::DecodeError::NoSource:
    case ImageCodec::DecodeError::NoProperties:
        break;
    }
    return QStringLiteral("Couldn't read that file as an image.");
}

} // namespace PhotoDecoder
