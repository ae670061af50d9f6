// The kernels' common entry: registers the kernel families (one a file, see
// LamaKernelsShared.h) in place of the runtime's, defines our spectral
// operators, and keeps the interruption of a run and the caching allocator.

#include "network/LamaKernelsShared.h"

#include <c10/core/CPUAllocator.h>
#include <c10/core/impl/alloc_cpu.h>
#include <torch/library.h>

#include <map>
#include <mutex>
#include <optional>

#include <malloc.h>

namespace LamaKernels {

namespace {
thread_local Interruption* currentInterruption = nullptr;
}

Interruption::Interruption(std::function<bool()> requested)
    : m_requested(std::move(requested))
    , m_outer(currentInterruption)
{
    currentInterruption = this;
}

Interruption::~Interruption()
{
    currentInterruption = m_outer;
}

bool Interruption::happenedOnThisThread()
{
    return currentInterruption && currentInterruption->m_happened;
}

// Throws when the thread's Interruption asks for it; the kernels call it.
void checkInterruption()
{
    Interruption* interruption = currentInterruption;
    if (!interruption || interruption->m_happened || !interruption->m_requested())
        return;
    interruption->m_happened = true;
    TORCH_CHECK(false, "the run was interrupted");
}

} // namespace LamaKernels

namespace {

// ---- Memory ---------------------------------------------------------------------

// A forward allocates about a gigabyte of maps that it frees again, and the C
// library hands most of it back to the system and gets it anew, which makes
// the kernel clear every page on first touch: a quarter of a million page
// faults per forward, which scale badly over threads (measured: 15 % of a
// 15-thread forward; on a virtual machine whose host takes freed memory back,
// 15-thread forwards that fault took 6–11 s now and then, where forwards
// that reuse their memory took 0.3–0.4 s). The maps of one network have the
// same few sizes every forward, so freed blocks of at least `Cached` bytes
// are kept, up to `KeptLimit` bytes in all, for a later request of at least
// half their size. Measured on the benchmark network at 8 threads: 12 %
// faster, peak memory 0.11 GB higher, and 0.27 GB more kept between
// forwards.
constexpr size_t Cached = size_t(1) << 20;
constexpr size_t KeptLimit = size_t(512) << 20;
// Each block starts with its size; the data follows at the runtime's alignment.
constexpr size_t Header = c10::gAlignment;

class CachingAllocator final : public c10::Allocator {
public:
    c10::DataPtr allocate(size_t bytes) const override
    {
        void* block = take(bytes);
        if (!block) {
            block = c10::alloc_cpu(bytes + Header);
            *static_cast<size_t*>(block) = bytes;
        }
        void* data = static_cast<char*>(block) + Header;
        return { data, data, &release, c10::Device(c10::DeviceType::CPU) };
    }

    c10::DeleterFnPtr raw_deleter() const override { return &release; }

    // Frees every kept block.
    static void releaseKept()
    {
        std::multimap<size_t, void*> blocks;
        {
            Kept& kept = CachingAllocator::kept();
            const std::lock_guard lock(kept.mutex);
            blocks.swap(kept.blocks);
            kept.bytes = 0;
        }
        for (const auto& [bytes, block] : blocks)
            c10::free_cpu(block);
    }

private:
    // Never destroyed: tensors that other static objects hold, and threads
    // still running at exit, free their blocks after static destruction
    // began.
    struct Kept {
        std::mutex mutex;
        std::multimap<size_t, void*> blocks;
        size_t bytes = 0;
    };
    static Kept& kept()
    {
        static Kept* const instance = new Kept;
        return *instance;
    }

    static void* take(size_t bytes)
    {
        if (bytes < Cached)
            return nullptr;
        Kept& kept = CachingAllocator::kept();
        const std::lock_guard lock(kept.mutex);
        // The smallest kept block that holds the request, unless it is more
        // than twice as large.
        const auto found = kept.blocks.lower_bound(bytes);
        if (found == kept.blocks.end() || found->first / 2 > bytes)
            return nullptr;
        void* block = found->second;
        kept.bytes -= found->first;
        kept.blocks.erase(found);
        return block;
    }

    static void release(void* data)
    {
        if (!data)
            return;
        void* block = static_cast<char*>(data) - Header;
        const size_t bytes = *static_cast<const size_t*>(block);
        if (bytes >= Cached) {
            Kept& kept = CachingAllocator::kept();
            const std::lock_guard lock(kept.mutex);
            if (kept.bytes + bytes <= KeptLimit) {
                kept.blocks.emplace(bytes, block);
                kept.bytes += bytes;
                return;
            }
        }
        c10::free_cpu(block);
    }
};

// Blocks it handed out are released through it even after it was replaced,
// so it lives as long as the process.
CachingAllocator& cachingAllocator()
{
    static CachingAllocator* const instance = new CachingAllocator;
    return *instance;
}

// ---- Registration ---------------------------------------------------------------

// Replacing a kernel is what these registrations are for; the runtime's
// warning about it would only reach the terminal.
class SilentWarnings : public c10::WarningHandler {
public:
    void process(const c10::SourceLocation&, const std::string&, const bool) override { }
};

std::mutex registrationMutex;
std::optional<torch::Library> registration;
// Our own operators stay defined once made: installed networks' graphs call
// them, and a module loaded while Kestro's kernels were in place keeps
// calling them after remove().
std::optional<torch::Library> ownOperators;
c10::Allocator* runtimeAllocator = nullptr;
// Above the runtime's own registration, so that it stays in place.
constexpr uint8_t AllocatorPriority = 1;

} // namespace

namespace LamaKernels {

// On a CPU without AVX-512 the runtime's bfloat16 convolution takes an
// im2col and a plain matrix product that adds each product to a bfloat16 sum,
// whose error grows with the number of terms (measured on a 3 × 3 layer of 32
// channels: 2.4 % of the largest output instead of 0.2 %). Asked of the
// runtime itself, with a sum that bfloat16 sums cannot reach: ones add up to
// 256 and then stop growing.
bool bfloat16SumsInFloats()
{
    static const bool inFloats = [] {
        constexpr int64_t Terms = 4096;
        const at::Tensor ones = at::ones({ 1, Terms, 1, 1 }, at::kBFloat16);
        return at::conv2d(ones, ones).item<float>() == float(Terms);
    }();
    return inFloats;
}

void install()
{
    const std::lock_guard lock(registrationMutex);
    if (registration)
        return;
    SilentWarnings silent;
    const c10::Warning::WarningHandlerGuard quiet(&silent);
    registration.emplace(torch::Library::IMPL, "aten", c10::DispatchKey::CPU, __FILE__, __LINE__);
    registration->impl("slow_conv_transpose2d", kernels::transposedConvolutionKernel());
    registration->impl("_fft_r2c", kernels::realToComplexKernel());
    registration->impl("_fft_c2r", kernels::complexToRealKernel());
    registration->impl("reflection_pad2d", kernels::reflectionPadKernel());
    if (!ownOperators) {
        ownOperators.emplace(torch::Library::DEF, "kestro", c10::nullopt, __FILE__, __LINE__);
        ownOperators->def("rfft_planes(Tensor x, str? norm, ScalarType? dtype, bool channels_last) -> Tensor",
            kernels::realToPlanesKernel());
        ownOperators->def("irfft_planes(Tensor planes, int[] view, int[]? s, str? norm, Tensor? addend, "
                          "ScalarType? dtype, bool channels_last) -> Tensor",
            kernels::planesToRealKernel());
    }
    runtimeAllocator = c10::GetCPUAllocator();
    c10::SetCPUAllocator(&cachingAllocator(), AllocatorPriority);
}

void remove()
{
    const std::lock_guard lock(registrationMutex);
    if (!registration)
        return;
    registration.reset();
    // The blocks kept stay for the next install: a benchmark that compares
    // in turns then times the forward as it runs in the editor.
    c10::SetCPUAllocator(runtimeAllocator, AllocatorPriority);
}

void releaseKeptMemory()
{
    CachingAllocator::releaseKept();
    malloc_trim(0);
}

} // namespace LamaKernels
