// Reading the CPU's bfloat16 support from /proc/cpuinfo (or the class a
// developer names) and the precision that follows from it.

#include "network/CpuFeatures.h"

#include <QFile>
#include <QList>
#include <QtDebug>

#include <atomic>

namespace Lama {

namespace {

// The class a test forced, as its number; -1 for none.
std::atomic<int> forcedSupport { -1 };

BFloat16Support supportAtStart()
{
    const QString named = qEnvironmentVariable("KESTRO_CPU_CLASS");
    if (!named.isEmpty()) {
        if (const std::optional<BFloat16Support> support = bfloat16SupportNamed(named))
            return *support;
        qWarning("KESTRO_CPU_CLASS=%s is none of amx, avx512_bf16 and none; this CPU's own class is used.",
            qUtf8Printable(named));
    }
    QFile file(QStringLiteral("/proc/cpuinfo"));
    // Without a readable file the answer is None, which precisionFor turns into full precision.
    return file.open(QIODevice::ReadOnly) ? bfloat16Support(file.readAll()) : BFloat16Support::None;
}

} // namespace

BFloat16Support bfloat16Support(const QByteArray& cpuInfo)
{
    int processors = 0;
    bool matrix = true;
    for (const QByteArray& line : cpuInfo.split('\n')) {
        if (!line.startsWith("flags") || !line.contains(':'))
            continue;
        // The kernel's spacing is collapsed first, so the list holds whole flags and contains()
        // matches a complete name, not a part of a longer one.
        const QList<QByteArray> flags = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        const bool hasMatrix = flags.contains("amx_bf16") && flags.contains("amx_tile");
        if (!hasMatrix && !flags.contains("avx512_bf16"))
            return BFloat16Support::None;
        // One processor without AMX lowers the result for the whole machine: with AMX flags on the
        // first and only avx512_bf16 on the second, matrix ends false and the answer is Vector.
        matrix = matrix && hasMatrix;
        ++processors;
    }
    // matrix starts out true, so a text with no flags line would otherwise count as Matrix.
    if (processors == 0)
        return BFloat16Support::None;
    return matrix ? BFloat16Support::Matrix : BFloat16Support::Vector;
}

std::optional<BFloat16Support> bfloat16SupportNamed(const QString& name)
{
    for (const BFloat16Support support : { BFloat16Support::None, BFloat16Support::Vector, BFloat16Support::Matrix }) {
        // Comparing against nameOf keeps reading and writing of names in step; surrounding spaces
        // are ignored, so " AMX " gives Matrix.
        if (name.trimmed().compare(nameOf(support), Qt::CaseInsensitive) == 0)
            return support;
    }
    return std::nullopt;
}

QString nameOf(BFloat16Support support)
{
    switch (support) {
    case BFloat16Support::Matrix:
        return QStringLiteral("amx");
    case BFloat16Support::Vector:
        return QStringLiteral("avx512_bf16");
    case BFloat16Support::None:
        break;
    }
    return QStringLiteral("none");
}

BFloat16Support bfloat16Support()
{
    // The forced class is looked up before the static, so it takes effect even after the CPU was
    // read, and clearing it brings back the stored class without another read.
    const int forced = forcedSupport.load();
    if (forced >= 0)
        return BFloat16Support(forced);
    static const BFloat16Support support = supportAtStart();
    return support;
}

void forceBFloat16Support(std::optional<BFloat16Support> support)
{
    forcedSupport = support ? int(*support) : -1;
}

bool hasNativeBFloat16()
{
    return bfloat16Support() != BFloat16Support::None;
}

LamaPrecision precisionFor(std::optional<bool> fullPrecision, BFloat16Support support)
{
    // An unset choice counts as false, so only an explicit true gives up bfloat16 on a CPU that
    // has it.
    if (support == BFloat16Support::None || fullPrecision.value_or(false))
        return LamaPrecision::Full;
    return LamaPrecision::BFloat16;
}

} // namespace Lama
