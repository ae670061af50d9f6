#pragma once

// What the CPU can compute fast, read from the kernel's /proc/cpuinfo, and the
// precision that follows from it. Plain functions without the runtime, safe on
// any thread.

#include <QByteArray>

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
    // AVX-512 BF16 dot products: bfloat16 runs, but a whole forward measured
    // only about 1.15 times faster than in 32-bit floats.
    Vector,
    // AMX BF16 tiles: a whole forward about 2.5 times faster.
    Matrix,
};

// This CPU's support, read once.
BFloat16Support bfloat16Support();

// The support of a /proc/cpuinfo text: every processor must have it.
BFloat16Support bfloat16Support(const QByteArray& cpuInfo);

// Whether this CPU computes bfloat16 natively at all.
bool hasNativeBFloat16();

// The precision to erase with: the user's saved choice (`fullPrecision`)
// where the CPU computes bfloat16 natively; without a choice, bfloat16 where
// it pays, that is with AMX. A CPU without native bfloat16 always gets full
// precision.
LamaPrecision precisionFor(std::optional<bool> fullPrecision, BFloat16Support support = bfloat16Support());

} // namespace Lama
