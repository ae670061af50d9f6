// Reflection padding in bfloat16, which the runtime lacks; other types go
// to its own kernel.

#include "network/LamaKernelsShared.h"

#include <ATen/Parallel.h>
#include <ATen/ops/reflection_pad2d_native.h>

#include <cstring>
#include <vector>

namespace {

// The index that reflection padding reads for output index `o` of an axis
// padded by `before` in front of `size` elements.
int64_t reflected(int64_t o, int64_t before, int64_t size)
{
    int64_t i = o - before;
    if (i < 0)
        i = -i;
    if (i >= size)
        i = 2 * (size - 1) - i;
    return i;
}

// libtorch 1.13 has no bfloat16 reflection padding, and networks pad before
// most of their convolutions. Padding only moves elements, so rows are copied
// as they are, plane by plane on the runtime's threads.
at::Tensor reflectionPad(const at::Tensor& self, at::IntArrayRef padding)
{
    LamaKernels::checkInterruption();
    const bool own = self.scalar_type() == at::kBFloat16 && self.layout() == at::kStrided
        && (self.dim() == 3 || self.dim() == 4) && padding.size() == 4 && self.numel() > 0;
    const int64_t height = own ? self.size(-2) : 0, width = own ? self.size(-1) : 0;
    if (!own || padding[0] < 0 || padding[1] < 0 || padding[2] < 0 || padding[3] < 0 || padding[0] >= width
        || padding[1] >= width || padding[2] >= height || padding[3] >= height)
        return at::native::reflection_pad2d_cpu(self, padding);

    const int64_t left = padding[0], top = padding[2];
    const int64_t outHeight = height + top + padding[3], outWidth = width + left + padding[1];
    std::vector<int64_t> shape = self.sizes().vec();
    shape[shape.size() - 2] = outHeight;
    shape.back() = outWidth;
    // A pixel is one element of a plane, or all the channels of a
    // channels-last map (what the convolutions make), which is padded as it
    // is: making it plain and then channels-last again for the next
    // convolution took two copies of the map.
    const bool channelsLast = self.dim() == 4 && self.size(1) > 1 && self.is_contiguous(at::MemoryFormat::ChannelsLast);
    const at::Tensor input = channelsLast ? self : self.contiguous();
    at::Tensor output = at::empty(shape,
        self.options().memory_format(channelsLast ? at::MemoryFormat::ChannelsLast : at::MemoryFormat::Contiguous));
    const int64_t pixel = channelsLast ? self.size(1) : 1; // elements
    const size_t pixelBytes = size_t(pixel) * sizeof(uint16_t);
    // The planes of a plain map, the images of a channels-last one.
    const int64_t images = input.numel() / (height * width * pixel);
    const auto* in = reinterpret_cast<const uint16_t*>(input.data_ptr());
    auto* out = reinterpret_cast<uint16_t*>(output.data_ptr());
    at::parallel_for(0, images * outHeight, 8, [&](int64_t begin, int64_t end) {
        for (int64_t row = begin; row < end; ++row) {
            const int64_t image = row / outHeight;
            const uint16_t* source = in + (image * height + reflected(row % outHeight, top, height)) * width * pixel;
            uint16_t* target = out + row * outWidth * pixel;
            for (int64_t x = 0; x < left; ++x)
                std::memcpy(target + x * pixel, source + reflected(x, left, width) * pixel, pixelBytes);
            std::memcpy(target + left * pixel, source, size_t(width) * pixelBytes);
            for (int64_t x = left + width; x < outWidth; ++x)
                std::memcpy(target + x * pixel, source + reflected(x, left, width) * pixel, pixelBytes);
        }
    });
    return output;
}

} // namespace

namespace LamaKernels::kernels {

torch::CppFunction reflectionPadKernel()
{
    return torch::CppFunction(TORCH_FN(reflectionPad));
}

} // namespace LamaKernels::kernels
