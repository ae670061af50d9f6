#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Asks the kernel to back the whole 2 MiB pages inside a freshly allocated
// buffer with huge pages. A fresh buffer of many MiB otherwise costs more in
// page faults than in the work done on it: thousands of faults become a few
// dozen. Only advice: where the kernel declines, nothing changes.
inline void adviseHugePages(void* data, size_t size)
{
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
