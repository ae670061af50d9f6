// Reading, writing and discovering a network's description (lama_io.json).

#include "network/LamaDescription.h"
#include "network/LamaMessages.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace LamaDescription;

namespace {

using LamaMessages::fail;

// Reverses formatCode for the codes in LamaDescription.h, so a description that is read and then
// saved keeps its format names. ARGB needs its own case because its code, 0x00000020, doesn't
// spell its name: the loop below would turn it into three null characters and a space.
QString formatName(quint32 code)
{
    switch (code) {
    case FormatRGBA:
        return QStringLiteral("RGBA");
    case FormatARGB:
        return QStringLiteral("ARGB");
    case FormatBGRA:
        return QStringLiteral("BGRA");
    case FormatGray:
        return QStringLiteral("L008");
    }
    QString name;
    // The highest byte comes first, so 0x42475241 gives B, G, R, A in that order.
    for (int shift = 24; shift >= 0; shift -= 8)
        name += QChar(char((code >> shift) & 0xff));
    return name;
}

// Names are padded with spaces or cut to exactly four bytes, which keeps the four indexes below in
// range: "L" becomes 0x4C202020, and a longer name counts by its first four characters only.
quint32 formatCode(const QString& name)
{
    if (name == QLatin1String("ARGB"))
        return FormatARGB;
    // Every other name is taken as its four-character code, like the known ones.
    const QByteArray bytes = name.toLatin1().leftJustified(4, ' ', true);
    // Going through uchar keeps a byte above 0x7F from being sign-extended over the higher bytes.
    return quint32(uchar(bytes[0])) << 24 | quint32(uchar(bytes[1])) << 16 | quint32(uchar(bytes[2])) << 8
        | quint32(uchar(bytes[3]));
}

[[noreturn]] void invalidDescription()
{
    fail(QT_TRANSLATE_NOOP("Kestro", "The model's description (lama_io.json) isn't valid."));
}

// When both keys are present, "image" wins. An object with neither is accepted and keeps the kind
// None, which discoverIn passes over and featureJson writes back as an empty object.
FeatureDescription parseFeature(const QJsonValue& value)
{
    if (!value.isObject())
        invalidDescription();
    const QJsonObject object = value.toObject();
    FeatureDescription feature;
    if (object.contains(QLatin1String("image"))) {
        // A value that isn't an object becomes an empty one here, so the check of its two fields
        // rejects it too.
        const QJsonObject image = object.value(QLatin1String("image")).toObject();
        if (!image.value(QLatin1String("format")).isString() || !image.value(QLatin1String("size")).isDouble())
            invalidDescription();
        feature.kind = FeatureKind::Image;
        feature.pixelFormat = formatCode(image.value(QLatin1String("format")).toString());
        feature.pixelsHigh = image.value(QLatin1String("size")).toInteger();
    } else if (object.contains(QLatin1String("multiArray"))) {
        const QJsonValue shape = object.value(QLatin1String("multiArray"));
        if (!shape.isArray())
            invalidDescription();
        feature.kind = FeatureKind::MultiArray;
        for (const QJsonValue& dimension : shape.toArray()) {
            if (!dimension.isDouble())
                invalidDescription();
            feature.shape.push_back(dimension.toInteger());
        }
    }
    return feature;
}

// A missing key arrives as an undefined value and is refused like a wrong type, so a description
// must have both "inputs" and "outputs". An empty object passes here; discoverIn is what reports
// it.
FeatureMap parseFeatures(const QJsonValue& value)
{
    if (!value.isObject())
        invalidDescription();
    FeatureMap features;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        features[it.key()] = parseFeature(it.value());
    return features;
}

QJsonObject featureJson(const FeatureDescription& feature)
{
    QJsonObject object;
    if (feature.kind == FeatureKind::Image) {
        object.insert(QLatin1String("image"),
            QJsonObject { { QLatin1String("format"), formatName(feature.pixelFormat) },
                { QLatin1String("size"), feature.pixelsHigh } });
    } else if (feature.kind == FeatureKind::MultiArray) {
        QJsonArray shape;
        for (qint64 dimension : feature.shape)
            shape.append(dimension);
        object.insert(QLatin1String("multiArray"), shape);
    }
    return object;
}

} // namespace

namespace LamaDescription {

NetworkDescription parseDescription(const std::string& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        invalidDescription();
    return { parseFeatures(document.object().value(QLatin1String("inputs"))),
        parseFeatures(document.object().value(QLatin1String("outputs"))) };
}

std::string descriptionJson(const NetworkDescription& description)
{
    QJsonObject inputs, outputs;
    for (const auto& [name, feature] : description.inputs)
        inputs.insert(name, featureJson(feature));
    for (const auto& [name, feature] : description.outputs)
        outputs.insert(name, featureJson(feature));
    const QJsonObject root { { QLatin1String("inputs"), inputs }, { QLatin1String("outputs"), outputs } };
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// Inputs are visited in name order, and a later match replaces an earlier one, as does its size.
// For example, "image" of shape [1, 3, 512, 512] and "mask" of shape [1, 1, 512, 512] give the
// size 512 and one name each.
LamaIO discoverIn(const NetworkDescription& description)
{
    LamaIO io;
    io.size = DefaultSize;
    QString imageName, maskName;
    for (const auto& [name, feature] : description.inputs) {
        bool gray = false;
        if (feature.kind == FeatureKind::Image) {
            io.size = int(feature.pixelsHigh);
            gray = feature.pixelFormat == FormatGray;
        } else if (feature.kind == FeatureKind::MultiArray) {
            const auto count = feature.shape.size();
            // The channel count is read third from the end, and the unsigned index would wrap
            // around for a shorter shape.
            if (count < 3)
                continue;
            io.size = int(feature.shape[count - 1]);
            gray = feature.shape[count - 3] == 1;
        } else {
            continue;
        }
        // A name containing "mask", in either case, decides even when the input has several
        // channels; a single channel decides when the name doesn't.
        if (name.toLower().contains(QLatin1String("mask")) || gray)
            maskName = name;
        else
            imageName = name;
    }
    // A name still null means that no input took that role, as with two three-channel inputs
    // neither of which is named as a mask.
    if (imageName.isNull() || maskName.isNull())
        fail(QT_TRANSLATE_NOOP("Kestro", "Unexpected model inputs (need an image and a mask)."));
    if (description.outputs.empty())
        fail(QT_TRANSLATE_NOOP("Kestro", "The model has no outputs."));
    io.imageName = imageName;
    io.maskName = maskName;
    // The first output in name order is taken, whatever its kind; the check above ensures there is
    // one.
    io.outputName = description.outputs.begin()->first;
    return io;
}

} // namespace LamaDescription
