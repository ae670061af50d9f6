#pragma once

// What the CPU can compute fast, read from the kernel's /proc/cpuinfo, and the
// precision that follows from it. Plain functions without the runtime, safe on
// any thread.

#include <QByteArray>
#include <QString>

#include <optional>

// The arithmetic of a prediction.
enum class LamaPrecision {
    // 32-bit floats throughout.
    Full,
    // Convolutions in bfloat16, about twice as fast where the CPU computes it
    // natively; the spectral transforms and the last convolution, which makes
    // the pixels, stay in 32-bit floats.
    BFloat16,
};

namespace Lama {

// How this CPU computes bfloat16 products, as the kernel reports the CPU's
// flags in /proc/cpuinfo.
enum class BFloat16Support {
    None,
    // AVX-512 BF16 dot products: a whole forward measured 1.76 to 1.96 times
    // faster than in 32-bit floats on 8 cores.
    Vector,
    // AMX BF16 tiles: a whole forward about 2 to 2.5 times faster.
    Matrix,
};

// The support the precision logic sees, read once: the class that the
// KESTRO_CPU_CLASS variable names (see bfloat16SupportNamed), else this CPU's
// own from /proc/cpuinfo. Developers set the variable to try what the editor
// and kestro-erase do on a CPU of another class; it can only pick one of the
// real classes, and a name it does not know leaves this CPU's own.
BFloat16Support bfloat16Support();

// The support of a /proc/cpuinfo text: every processor must have it.
BFloat16Support bfloat16Support(const QByteArray& cpuInfo);

// The class a name stands for: "amx", "avx512_bf16" or "none", in any case;
// none for any other name.
std::optional<BFloat16Support> bfloat16SupportNamed(const QString& name);
// The name of a class, as bfloat16SupportNamed reads it.
QString nameOf(BFloat16Support support);

// For tests: makes bfloat16Support() answer `support` in this process until
// the next call; none gives back the class read at start.
void forceBFloat16Support(std::optional<BFloat16Support> support);

// Whether the CPU the precision logic sees computes bfloat16 natively at all.
bool hasNativeBFloat16();

// The precision to erase with: the user's saved choice (`fullPrecision`)
// where the CPU computes bfloat16 natively, and bfloat16 without a choice:
// with AVX-512 BF16 alone it is nearly twice as fast as well. A CPU without
// native bfloat16 always gets full precision.
LamaPrecision precisionFor(std::optional<bool> fullPrecision, BFloat16Support support = bfloat16Support());

} // namespace Lama
