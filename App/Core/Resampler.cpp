#include "Resampler.h"

namespace Resampler {
QByteArray scale(const QByteArray&, int, int, int bands, int newWidth, int newHeight)
{
    return QByteArray(qsizetype(newWidth) * newHeight * bands, '\0');
}
} // namespace Resampler
