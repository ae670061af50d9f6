// Reading the CPU's bfloat16 support from /proc/cpuinfo and the precision
// that follows from it.

#include "network/CpuFeatures.h"

#include <QFile>
#include <QList>

namespace Lama {

BFloat16Support bfloat16Support(const QByteArray& cpuInfo)
{
    int processors = 0;
    bool matrix = true;
    for (const QByteArray& line : cpuInfo.split('\n')) {
        if (!line.startsWith("flags") || !line.contains(':'))
            continue;
        const QList<QByteArray> flags = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        const bool hasMatrix = flags.contains("amx_bf16") && flags.contains("amx_tile");
        if (!hasMatrix && !flags.contains("avx512_bf16"))
            return BFloat16Support::None;
        matrix = matrix && hasMatrix;
        ++processors;
    }
    if (processors == 0)
        return BFloat16Support::None;
    return matrix ? BFloat16Support::Matrix : BFloat16Support::Vector;
}

BFloat16Support bfloat16Support()
{
    static const BFloat16Support support = [] {
        QFile file(QStringLiteral("/proc/cpuinfo"));
        return file.open(QIODevice::ReadOnly) ? bfloat16Support(file.readAll()) : BFloat16Support::None;
    }();
    return support;
}

bool hasNativeBFloat16()
{
    return bfloat16Support() != BFloat16Support::None;
}

LamaPrecision precisionFor(std::optional<bool> fullPrecision, BFloat16Support support)
{
    if (support == BFloat16Support::None)
        return LamaPrecision::Full;
    const bool full = fullPrecision.value_or(support != BFloat16Support::Matrix);
    return full ? LamaPrecision::Full : LamaPrecision::BFloat16;
}

} // namespace Lama
