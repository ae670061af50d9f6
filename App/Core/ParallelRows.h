#pragma once

#include "FreeCores.h"

#include <functional>

// Runs body(first, last) over [0, count) in slices, on up to `threads`
// threads at once (by default one for each of the process's cores: on a
// machine of many cores a process may be given only a few): the calling
// thread and workers kept waiting for the next call. Starting fresh threads
// for every call cost more than the work on many cores (0.4 ms for 15, each
// time), as did mapping and unmapping their stacks beside a running network.
// The caller works through the slices too, so a worker that a busy machine
// does not schedule soon delays nothing: the caller takes its slices and
// waits only for slices already begun. Calls may come from any thread, also
// at once.
void parallelRows(int count, const std::function<void(int, int)>& body, int threads = FreeCores::available());
