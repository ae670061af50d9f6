#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// What was written to `stream` (a std::tmpfile()), read back from its start as UTF-8.
inline QString readBack(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray text;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, qsizetype(count));
    return QString::fromUtf8(text);
}
