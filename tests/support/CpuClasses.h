#pragma once

// The CPU classes the precision logic meets, as a table for parameterised
// tests: each test forces its class (Lama::forceBFloat16Support in this
// process, KESTRO_CPU_CLASS in a program it starts), whatever this machine's
// own is.

#include "network/CpuFeatures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace CpuClasses {

inline const Lama::BFloat16Support all[]
    = { Lama::BFloat16Support::Matrix, Lama::BFloat16Support::Vector, Lama::BFloat16Support::None };

// The class's name as the test's name ends in it: amx, avx512_bf16, none.
inline std::string testName(const ::testing::TestParamInfo<Lama::BFloat16Support>& info)
{
    return Lama::nameOf(info.param).toStdString();
}

} // namespace CpuClasses

namespace Lama {

inline void PrintTo(BFloat16Support support, std::ostream* out)
{
    *out << nameOf(support).toStdString();
}

} // namespace Lama
