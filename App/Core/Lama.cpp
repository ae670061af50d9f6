#include "Lama.h"

// Placeholder until the runtime adapter lands.
class LamaNetwork {};

LamaIO LamaIO::discover(const LamaNetwork&) { throw LamaError{QStringLiteral("not implemented")}; }

namespace Lama {
std::shared_ptr<LamaNetwork> load(const QString&) { throw LamaError{QStringLiteral("not implemented")}; }
QByteArray predict(const LamaNetwork&, const QByteArray&, const QByteArray&) { throw LamaError{QStringLiteral("not implemented")}; }
void compile(const QString&, const QString&) { throw LamaError{QStringLiteral("not implemented")}; }
void warmUp(const LamaNetwork&) {}
} // namespace Lama
