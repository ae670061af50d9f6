#pragma once

// The test program's own fsync, which every sync of the program goes through
// (the library's calls bind to it rather than the C library's): a test can
// make a sync fail, or act at the moment a file is synced. It defines fsync,
// so only one source file of a test program includes it.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <functional>
#include <mutex>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace SyncSeam {

// Called in place of the system's sync while one is set; returns as fsync does.
using Replacement = std::function<int(int descriptor)>;

inline std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

inline Replacement& current()
{
    static Replacement replacement;
    return replacement;
}

// The system's own sync.
inline int systemSync(int descriptor)
{
    return int(::syscall(SYS_fsync, descriptor));
}

// The path a descriptor is open on.
inline QString pathOf(int descriptor)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    return QFile::symLinkTarget(QString::fromLatin1(link));
}

// `replacement` stands in for the sync for the scope's lifetime.
class Scope {
public:
    explicit Scope(Replacement replacement)
    {
        const std::lock_guard guard(lock());
        current() = std::move(replacement);
    }
    ~Scope()
    {
        const std::lock_guard guard(lock());
        current() = nullptr;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// A sync that fails with `error` for files under `folder`.
inline Replacement failingUnder(const QString& folder, int error)
{
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    return [prefix, error](int descriptor) {
        if (!pathOf(descriptor).startsWith(prefix))
            return systemSync(descriptor);
        errno = error;
        return -1;
    };
}

} // namespace SyncSeam

extern "C" int fsync(int descriptor)
{
    SyncSeam::Replacement replacement;
    {
        const std::lock_guard guard(SyncSeam::lock());
        replacement = SyncSeam::current();
    }
    return replacement ? replacement(descriptor) : SyncSeam::systemSync(descriptor);
}
