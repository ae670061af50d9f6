// The saved full-precision choice, shared by the editor and kestro-erase.

#include "network/PrecisionSetting.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace {

// Stores one yes/no choice in the settings and turns it into a precision, a reason and a sentence
// for people. The saved value stays optional throughout, so "never chosen" is kept apart from
// "chose no". Reads and writes go through the same key and a fresh settings object, and nothing is
// cached between calls.
const QString fullPrecisionKey = QStringLiteral("erasing/fullPrecision");

QSettings settings()
{
    // QSettings can't be copied; this unnamed object is built directly in the caller's place.
    return QSettings(QStringLiteral("Kestro"), QStringLiteral("Kestro"));
}

} // namespace

namespace PrecisionSetting {

std::optional<bool> savedFullPrecision()
{
    const QVariant value = settings().value(fullPrecisionKey);
    // A missing key gives an invalid QVariant, whose toBool() would be false and pass for a saved
    // "no".
    return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

void saveFullPrecision(bool fullPrecision)
{
    settings().setValue(fullPrecisionKey, fullPrecision);
}

LamaPrecision savedPrecision()
{
    return Lama::precisionFor(savedFullPrecision());
}

Reason savedReason()
{
    if (!Lama::hasNativeBFloat16())
        return Reason::NoNativeBFloat16;
    // Tests whether a choice exists, not its value: a saved false also gives SavedChoice.
    return savedFullPrecision() ? Reason::SavedChoice : Reason::CpuClass;
}

QString describe(LamaPrecision precision, Reason reason, const std::optional<QString>& fallback)
{
    // Comes before the switch because a fallback overrides `reason`; with any other precision it
    // is ignored.
    if (precision == LamaPrecision::BFloat16 && fallback)
        return QCoreApplication::translate(
            "Kestro", "Precision: full (32-bit floats), because the network can't run in bfloat16: %1")
            .arg(*fallback);
    const QString name = precision == LamaPrecision::BFloat16
        ? QCoreApplication::translate("Kestro", "bfloat16")
        : QCoreApplication::translate("Kestro", "full (32-bit floats)");
    switch (reason) {
    case Reason::SavedChoice:
        return QCoreApplication::translate("Kestro", "Precision: %1, as chosen in the editor (Full-Precision Erasing).")
            .arg(name);
    case Reason::CpuClass:
        return QCoreApplication::translate("Kestro", "Precision: %1, the default on a CPU with %2.")
            .arg(name,
                Lama::bfloat16Support() == Lama::BFloat16Support::Matrix ? QStringLiteral("AMX")
                                                                         : QStringLiteral("AVX-512 BF16"));
    case Reason::NoNativeBFloat16:
        return QCoreApplication::translate(
            "Kestro", "Precision: full (32-bit floats), because this CPU has no native bfloat16 arithmetic.");
    case Reason::Asked:
        break;
    }
    // Reached through Asked, the one case that breaks instead of returning.
    return QCoreApplication::translate("Kestro", "Precision: %1, as --precision asks.").arg(name);
}

} // namespace PrecisionSetting
