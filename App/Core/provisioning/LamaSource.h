#pragma once

#include <QByteArray>
#include <QUrl>

// Where the network is fetched from, the SHA-256 the file must have and its
// size. The build settings KESTRO_MODEL_URL, KESTRO_MODEL_SHA256 and
// KESTRO_MODEL_SIZE give the defaults; tests point a manager at a loopback
// server instead.
struct LamaSource {
    QUrl url;
    QByteArray sha256; // lower-case hexadecimal
    // In bytes; 0 when unknown. It stands in for a length the server doesn't
    // announce, for the progress and as the most that is accepted.
    qint64 size = 0;

    static LamaSource standard();
};
