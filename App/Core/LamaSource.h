#pragma once

#include <QByteArray>
#include <QUrl>

// Where the network is fetched from and the SHA-256 the file must have.
// The build settings KESTRO_MODEL_URL and KESTRO_MODEL_SHA256 give the
// defaults; tests point a manager at a loopback server instead.
struct LamaSource {
    QUrl url;
    QByteArray sha256; // lower-case hexadecimal

    static LamaSource standard();
};
