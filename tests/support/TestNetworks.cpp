#include "TestNetworks.h"

// Placeholder bodies until the builders land.
namespace TestNetworks {
QString save(const QString&, const QString&, const QString&, const std::optional<QByteArray>&) { return {}; }
QString passThrough(const QString&, const QString&) { return {}; }
QString constantColour(const QString&, double, double, double, const QString&) { return {}; }
QString failing(const QString&, const QString&, const QString&) { return {}; }
QString unmatchedInputs(const QString&, const QString&) { return {}; }
} // namespace TestNetworks
