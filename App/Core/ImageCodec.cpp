/*
 * Answers every decode with NoSource and every encode with CannotCreate, touching no file; the
 * pattern list is empty.
 */
#include "ImageCodec.h"

namespace ImageCodec {
DecodeResult decodeFile(const QString&) { return DecodeError::NoSource; }
DecodeResult decodeData(const QByteArray&) { return DecodeError::NoSource; }
std::optional<EncodeError> encodePNG(const PixelImage&, const QString&) { return EncodeError::CannotCreate; }
void initialise() {}
QStringList openFilePatterns() { return {}; }
} // namespace ImageCodec
