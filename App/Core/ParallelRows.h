#pragma once

#include "FreeCores.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

// Runs body(first, last) over [0, count) in a few slices at once, on threads
// of its own. The slices are coarse, so starting the threads costs little
// next to the work; a pool would make every call wait for workers that a busy
// machine may not schedule soon.
inline void parallelRows(int count, const std::function<void(int, int)>& body)
{
    // The process's own cores: on a machine of many cores a process may be
    // given only a few.
    const int slices = std::clamp(FreeCores::available(), 1, 4);
    if (slices == 1 || count < 64) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    for (int i = 1; i < slices; ++i)
        threads.emplace_back(body, count * i / slices, count * (i + 1) / slices);
    body(0, count / slices);
    for (std::thread& thread : threads)
        thread.join();
}
