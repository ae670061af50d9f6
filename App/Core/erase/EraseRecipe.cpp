// An erase recipe and its file: writing it, and reading it back with every
// field checked, since the file may come from anyone.

#include "erase/EraseRecipe.h"
#include "platform/SaveBytes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>

namespace {

// This key does two jobs: its presence tells a recipe from any other JSON object, and its value is
// the format version.
const QString formatKey = QStringLiteral("kestro-erase-recipe");

// A side no camera or editor comes near, which also keeps every product of
// two sides within 64 bits.
constexpr qint64 largestSide = 1 << 20;

// The source arrives as a variable, which the translation tools cannot collect, so callers mark
// their literals with QT_TRANSLATE_NOOP.
QString text(const char* source)
{
    return QCoreApplication::translate("Kestro", source);
}

// `what` is put into the sentence as it is, so it has to be translated already.
QString damaged(const QString& what)
{
    return text(QT_TRANSLATE_NOOP("Kestro", "The erase recipe is damaged: %1.")).arg(what);
}

// A whole number in [low, high], or none: JSON numbers are doubles, and a
// fraction, an infinity or a string is no size.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested first, because converting a double outside the range of qint64 is
    // undefined. Written as a negation, the test also turns away NaN, which fails every
    // comparison. A fraction shows in the round trip: 2.5 becomes 2, which is not 2.5.
    if (!(number >= double(low) && number <= double(high)) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// Expects a box that is not empty, with one byte per pixel and its rows packed without gaps;
// toJson() asks for the box first. PNG is lossless, so the mask bytes come back unchanged.
QByteArray encodeBox(const EraseReplay::KeptMask& mask)
{
    QImage image(mask.box.width(), mask.box.height(), QImage::Format_Grayscale8);
    // Copied row by row because QImage pads each row to a multiple of four bytes: a box 5 wide has
    // 5 bytes a row in the mask but 8 in the image.
    for (int r = 0; r < mask.box.height(); ++r)
        std::memcpy(
            image.scanLine(r), mask.bytes.constData() + qsizetype(r) * mask.box.width(), size_t(mask.box.width()));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The PNG's size from its header, read before any decoder allocates for it.
std::optional<QSize> pngSize(const QByteArray& png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height. The type therefore stands at 12, the width at 16 and the
    // height at 20.
    if (png.size() < 24 || !png.startsWith(signature) || png.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto bigEndian = [&png](int at) {
        // Read as unsigned bytes, and widened before the shift, so that a byte of 128 or more does
        // not turn negative: 00 00 01 2C gives 300.
        const auto* b = reinterpret_cast<const uchar*>(png.constData() + at);
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    };
    const quint32 width = bigEndian(16);
    const quint32 height = bigEndian(20);
    // Compared while still unsigned; as an int, a side of 2^31 or more could turn negative and
    // slip under the limit.
    if (width == 0 || height == 0 || width > quint32(largestSide) || height > quint32(largestSide))
        return std::nullopt;
    return QSize(int(width), int(height));
}

// `number` counts from 1 and serves the messages only. The checks run from cheap to costly: the
// pass's size, the box's corner, the PNG's header, and only then the decoding.
std::variant<EraseReplay::KeptMask, QString> passOf(const QJsonValue& value, int number)
{
    const QString which = text(QT_TRANSLATE_NOOP("Kestro", "pass %1")).arg(number);
    if (!value.isObject())
        return damaged(which);
    const QJsonObject pass = value.toObject();
    const std::optional<qint64> width = wholeNumber(pass.value(QLatin1String("width")), 1, largestSide);
    const std::optional<qint64> height = wholeNumber(pass.value(QLatin1String("height")), 1, largestSide);
    if (!width || !height || *width * *height > EraseReplay::pixelLimit)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the size of %1")).arg(which));
    EraseReplay::KeptMask mask { *width, *height, QRect(), QByteArray(), QByteArray() };
    // A pass with nothing painted has no picture.
    if (!pass.contains(QLatin1String("png")))
        return mask;
    const std::optional<qint64> left = wholeNumber(pass.value(QLatin1String("left")), 0, *width - 1);
    const std::optional<qint64> top = wholeNumber(pass.value(QLatin1String("top")), 0, *height - 1);
    const QJsonValue encoded = pass.value(QLatin1String("png"));
    if (!left || !top || !encoded.isString())
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the mask of %1")).arg(which));
    // With this option a character outside the alphabet fails the decoding instead of being
    // skipped. Characters beyond Latin-1 fail too, since toLatin1() does not turn them into base64
    // digits.
    const auto decoded
        = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QSize> size = decoded ? pngSize(*decoded) : std::nullopt;
    // The box must lie inside the pass: in a pass 100 wide, a box at left 90 may be 10 wide, not
    // 11. The sums are 64-bit, so they cannot overflow.
    if (!size || *left + size->width() > *width || *top + size->height() > *height)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the mask of %1")).arg(which));
    QImage image;
    // The copy below takes its row length and row count from the header's size, so the decoded
    // image must have exactly that size.
    if (!image.loadFromData(*decoded, "PNG") || image.size() != *size)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the mask of %1")).arg(which));
    // The file may hold a PNG of another pixel format; the copy below relies on one byte per
    // pixel.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    mask.box = QRect(int(*left), int(*top), size->width(), size->height());
    mask.bytes.resize(qsizetype(size->width()) * size->height());
    // Drops the padding of QImage's rows again, the reverse of encodeBox().
    for (int r = 0; r < size->height(); ++r)
        std::memcpy(mask.bytes.data() + qsizetype(r) * size->width(), image.constScanLine(r), size_t(size->width()));
    return mask;
}

} // namespace

QByteArray EraseRecipe::toJson() const
{
    QJsonArray list;
    for (const EraseReplay::KeptMask& mask : passes) {
        QJsonObject pass { { QStringLiteral("width"), double(mask.width) },
            { QStringLiteral("height"), double(mask.height) } };
        // The corner and the picture are written together or not at all; passOf() takes a pass
        // without "png" as one with nothing painted.
        if (!mask.box.isEmpty()) {
            pass.insert(QStringLiteral("left"), mask.box.left());
            pass.insert(QStringLiteral("top"), mask.box.top());
            pass.insert(QStringLiteral("png"), QString::fromLatin1(encodeBox(mask).toBase64()));
        }
        list.append(pass);
    }
    const QJsonObject photo { { QStringLiteral("width"), double(width) }, { QStringLiteral("height"), double(height) },
        { QStringLiteral("orientation"), orientation } };
    const QJsonObject root { { formatKey, version }, { QStringLiteral("photo"), photo },
        { QStringLiteral("network"), QString::fromLatin1(network) }, { QStringLiteral("passes"), list } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Returns a whole recipe or the first problem found, never one filled in part. An empty list of
// passes is accepted.
std::variant<EraseRecipe, QString> EraseRecipe::fromJson(const QByteArray& bytes)
{
    // Comes before the parser, which would build the whole document in memory.
    if (bytes.size() > largestFile)
        return text(QT_TRANSLATE_NOOP("Kestro", "The file is too large to be an erase recipe."));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !document.object().contains(formatKey))
        return text(QT_TRANSLATE_NOOP("Kestro", "The file is no erase recipe, or it is damaged."));
    const QJsonObject root = document.object();
    const std::optional<qint64> fileVersion = wholeNumber(root.value(formatKey), 1, 1 << 30);
    if (!fileVersion)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "its version")));
    // Asked before the other fields are read, so a recipe of another version is named as such and
    // not called damaged.
    if (*fileVersion != version)
        return text(
            QT_TRANSLATE_NOOP("Kestro", "The erase recipe is of version %1; this Kestro reads version %2 only."))
            .arg(*fileVersion)
            .arg(version);

    EraseRecipe recipe;
    // A missing or mistyped "photo" gives an empty object here, whose absent fields then fail the
    // checks below.
    const QJsonObject photo = root.value(QLatin1String("photo")).toObject();
    const std::optional<qint64> width = wholeNumber(photo.value(QLatin1String("width")), 1, largestSide);
    const std::optional<qint64> height = wholeNumber(photo.value(QLatin1String("height")), 1, largestSide);
    const std::optional<qint64> orientation = wholeNumber(photo.value(QLatin1String("orientation")), 1, 8);
    if (!width || !height || *width * *height > EraseReplay::pixelLimit || !orientation)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the photo's size")));
    recipe.width = *width;
    recipe.height = *height;
    recipe.orientation = int(*orientation);

    const QJsonValue network = root.value(QLatin1String("network"));
    const QByteArray digest = network.toString().toLatin1();
    // isString() is needed because toString() gives an empty string for a missing value, and an
    // empty digest is accepted. Any other must be 64 lowercase hex digits, two for each of the 32
    // bytes of a SHA-256.
    if (!network.isString()
        || (!digest.isEmpty() && (digest.size() != 64 || !std::all_of(digest.cbegin(), digest.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           }))))
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the network's SHA-256")));
    recipe.network = digest;

    const QJsonValue passes = root.value(QLatin1String("passes"));
    // The count is limited before the first mask is decoded.
    if (!passes.isArray() || passes.toArray().size() > mostPasses)
        return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the list of passes")));
    int number = 0;
    for (const QJsonValue& value : passes.toArray()) {
        auto pass = passOf(value, ++number);
        if (auto* problem = std::get_if<QString>(&pass))
            return std::move(*problem);
        const EraseReplay::KeptMask& mask = std::get<EraseReplay::KeptMask>(pass);
        // A mask of another shape than its photo would land stretched.
        if (!EraseReplay::sameShape(mask.width, mask.height, recipe.width, recipe.height))
            return damaged(text(QT_TRANSLATE_NOOP("Kestro", "the size of pass %1")).arg(number));
        recipe.passes.append(mask);
    }
    return recipe;
}

std::optional<QString> EraseRecipe::write(const QString& path) const
{
    const QByteArray bytes = toJson();
    if (const std::optional<QString> reason = saveBytes(path, bytes))
        return text(QT_TRANSLATE_NOOP("Kestro", "Couldn't write the erase recipe %1: %2."))
            .arg(QFileInfo(path).fileName(), *reason);
    return std::nullopt;
}

std::variant<EraseRecipe, QString> EraseRecipe::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return text(QT_TRANSLATE_NOOP("Kestro", "Couldn't read the erase recipe %1: %2."))
            .arg(QFileInfo(path).fileName(), file.errorString());
    if (file.size() > largestFile)
        return text(QT_TRANSLATE_NOOP("Kestro", "The file is too large to be an erase recipe."));
    // Reads at most one byte more than is allowed. A file that grew after its size was asked still
    // comes out too large, and fromJson() turns it away without the rest being read.
    return fromJson(file.read(largestFile + 1));
}

// Turns an upright size back into the one the file stores. Orientations 5 to 8 include a quarter
// turn, which swaps the sides: 3000 × 4000 upright with orientation 6 is stored as 4000 × 3000.
std::pair<qint64, qint64> EraseRecipe::storedSize(const ImageCodec::PixelSize& size)
{
    if (size.orientation >= 5 && size.orientation <= 8)
        return { size.height, size.width };
    return { size.width, size.height };
}

// Compares sizes as stored, the grid that the recipe's width and height are in. Equal sizes are
// asked for first, since they have the same shape too.
EraseRecipe::Fit EraseRecipe::fitOf(const ImageCodec::PixelSize& size) const
{
    const auto [storedWidth, storedHeight] = storedSize(size);
    if (storedWidth == width && storedHeight == height)
        return Fit::Same;
    if (EraseReplay::sameShape(storedWidth, storedHeight, width, height))
        return Fit::Scalable;
    return Fit::Other;
}

// Nothing returned means that the passes fit. `scale` matters only for a photo of the same shape
// and another size; it does not let a photo of another shape through.
std::optional<QString> EraseRecipe::mismatch(const ImageCodec::PixelSize& size, bool scale) const
{
    const Fit fit = fitOf(size);
    if (fit == Fit::Same || (fit == Fit::Scalable && scale))
        return std::nullopt;
    const auto [storedWidth, storedHeight] = storedSize(size);
    const QString sizes = text(QT_TRANSLATE_NOOP("Kestro", "it is %1 × %2 pixels as stored, the erased photo %3 × %4"))
                              .arg(storedWidth)
                              .arg(storedHeight)
                              .arg(width)
                              .arg(height);
    if (fit == Fit::Scalable)
        return sizes
            + text(QT_TRANSLATE_NOOP("Kestro", "; of the same shape, so the passes can be scaled to it when asked"));
    return sizes;
}
