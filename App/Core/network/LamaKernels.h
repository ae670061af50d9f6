#pragma once

// Faster or missing CPU kernels for operators that inpainting networks lean
// on, registered in place of the runtime's own for the whole process. Their
// results match the runtime's within float rounding.
//
// - Transposed convolution: libtorch 1.13 runs it through an unblocked
//   im2col and BLAS, about five times slower per multiply than its oneDNN
//   convolution. It is computed here as one ordinary convolution per output
//   phase (stride² of them), which together do exactly the same multiplies.
//   It takes bfloat16 too, which the runtime's own route cannot.
// - Real FFTs: the runtime's pocketfft calls use one thread. The planes of a
//   batch are independent, so they are spread over the runtime's threads.
// - Reflection padding in bfloat16, which libtorch 1.13 lacks; other types
//   keep the runtime's kernel.
// - Two operators of our own, kestro::rfft_planes and kestro::irfft_planes,
//   for a Fourier unit's way into its convolution and out of it: each
//   thread transforms its planes and writes the convolution's map from them
//   in the type and layout asked for (and the sum with the unit's input on
//   the way out), one pass where the graph made five or more. LamaGraph puts
//   them into traced networks; installed files call them, so they stay
//   defined after remove(), and their schemas stay as they are.
// - Memory: freed blocks of a megabyte or more are kept (up to 512 MiB in
//   all) for a later request of at least half their size, because a forward
//   frees and allocates the same maps every time, and fresh memory from the
//   system costs a page fault per page on first touch. releaseKeptMemory()
//   hands them back.
//
// Threads: install and remove may be called from any thread, but not while a
// network runs.
//
// All of it lives in the network library (kestro_lama); kestro_core reaches
// releaseKeptMemory alone, through the library's table.

#include <functional>

namespace LamaKernels {

// Lets a run be given up part-way: while an Interruption is alive on a
// thread, the padding and transposed-convolution kernels above, called on
// that thread, first ask `requested` and throw once it answers true (the
// networks pad before nearly every convolution). The run then ends as a
// failed one, after at most a layer's work. The transforms never throw for
// it: a throw from them inside the bfloat16 copy crashed the runtime's
// interpreter. Only the thread of the Interruption is affected.
class Interruption {
public:
    explicit Interruption(std::function<bool()> requested);
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Whether the calling thread's Interruption made a kernel throw: the
    // failure of the run is then that, and nothing about the network.
    static bool happenedOnThisThread();

private:
    friend void checkInterruption();
    std::function<bool()> m_requested;
    Interruption* m_outer;
    bool m_happened = false;
};

// Whether the runtime's bfloat16 convolutions keep their sums in 32-bit
// floats, as its oneDNN route does; its route on CPUs without AVX-512 sums in
// bfloat16, which loses precision with every doubling of a sum. The
// transposed convolution above sums in 32-bit floats either way.
bool bfloat16SumsInFloats();

// Registers the kernels; later calls do nothing.
void install();

// Frees the kept blocks and hands the C library's free memory back to the
// system (kestro_core's forwarder does nothing while the network library is
// not open, and does not open it): after loading, whose freed weights and temporaries would otherwise
// stay kept, and when the editor has no work for the network for a while.
void releaseKeptMemory();

// Puts the runtime's own kernels and allocator back, so that a benchmark or
// test can compare against them.
void remove();

} // namespace LamaKernels
