#pragma once

#include <QtGlobal>

#include <cerrno>

#include <unistd.h>

// Writes all `length` bytes of `data` to the descriptor `fd`, or says why
// not: a write cut short by a full disk succeeds with a smaller count, and
// only the next one reports the cause. Returns 0 once everything is written,
// otherwise the errno (ENOSPC when a write takes nothing without a reason).
// Any thread.
inline int writeAll(int fd, const char* data, qint64 length)
{
    for (qint64 done = 0; done < length;) {
        const ssize_t written = ::write(fd, data + done, size_t(length - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        done += written;
    }
    return 0;
}
