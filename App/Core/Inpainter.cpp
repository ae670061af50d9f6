#include "Inpainter.h"

#include "Lama.h"

namespace Inpainter {
PixelImage run(const PixelImage& image, const QByteArray&, const LamaNetwork&) { return image; }
QByteArray dilate(const QByteArray& plane, int, int, int) { return plane; }
} // namespace Inpainter
