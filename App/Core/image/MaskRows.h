#pragma once

#include <QtGlobal>

#include <utility>

// The first and last painted byte of a mask row that holds paint.
inline std::pair<qint64, qint64> paintedSpan(const uchar* row, qint64 width)
{
    qint64 first = 0;
    while (row[first] == 0)
        ++first;
    qint64 last = width - 1;
    while (row[last] == 0)
        --last;
    return { first, last };
}
