// The published network's address, digest and size, from the build settings.

#include "provisioning/LamaSource.h"

LamaSource LamaSource::standard()
{
    return { QUrl(QStringLiteral(KESTRO_MODEL_URL)), QByteArray(KESTRO_MODEL_SHA256).toLower(),
        qint64(KESTRO_MODEL_SIZE) };
}
