#pragma once

// The description of a network's inputs and outputs: the lama_io.json that a
// compiled file carries, read and written, and the discovery of the picture,
// mask and output features in it. Plain data without the runtime.

#include "network/Lama.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace LamaDescription {

// Pixel formats of image features, as 32-bit codes.
inline constexpr quint32 FormatRGBA = 0x52474241;
inline constexpr quint32 FormatARGB = 0x00000020;
inline constexpr quint32 FormatBGRA = 0x42475241;
inline constexpr quint32 FormatGray = 0x4C303038;

// The name of the archive entry that describes the network's inputs and outputs.
inline constexpr const char* DescriptionFile = "lama_io.json";

// The working size assumed for a network described only by its forward schema.
inline constexpr int DefaultSize = 512;

enum class FeatureKind { None, Image, MultiArray };

struct FeatureDescription {
    FeatureKind kind = FeatureKind::None;
    quint32 pixelFormat = 0;
    qint64 pixelsHigh = 0;
    std::vector<qint64> shape;
};

// Maps keep names sorted, which gives discovery a stable visiting order.
using FeatureMap = std::map<QString, FeatureDescription>;

struct NetworkDescription {
    FeatureMap inputs;
    FeatureMap outputs;
};

// The description in a lama_io.json text; throws LamaError when it isn't valid.
NetworkDescription parseDescription(const std::string& json);
std::string descriptionJson(const NetworkDescription& description);

// The picture, mask and output of a description; throws LamaError when it has none.
LamaIO discoverIn(const NetworkDescription& description);

} // namespace LamaDescription
