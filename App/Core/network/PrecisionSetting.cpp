// The saved full-precision choice, shared by the editor and kestro-erase.

#include "network/PrecisionSetting.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace {

// Reads and writes one saved value through a short-lived QSettings made for each access, so
// threads share no settings object.
const QString fullPrecisionKey = QStringLiteral("erasing/fullPrecision");

QSettings settings()
{
    return QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro"));
}

} // namespace

namespace PrecisionSetting {

std::optional<bool> savedFullPrecision()
{
    // A missing key gives an invalid QVariant, so a saved false stays distinct from none.
    const QVariant value = settings().value(fullPrecisionKey);
    return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

void saveFullPrecision(bool fullPrecision)
{
    // The temporary's destructor writes the change out.
    settings().setValue(fullPrecisionKey, fullPrecision);
}

LamaPrecision savedPrecision()
{
    return Lama::precisionFor(savedFullPrecision());
}

} // namespace PrecisionSetting
