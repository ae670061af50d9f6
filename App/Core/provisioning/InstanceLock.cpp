// The shared lock that tells running copies of the program from each other.

#include "provisioning/InstanceLock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(const QString& folder, const std::function<void()>& ifAlone)
{
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.instance.lock"));
    m_descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without a lock file nothing can tell that this copy is alone, so nothing
    // is cleaned up; the program works on without it.
    if (m_descriptor < 0)
        return;
    if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
        ifAlone();
    // Shared from here on; a copy in the middle of its own clean-up holds the
    // lock exclusively for a moment, and this one waits for it.
    while (::flock(m_descriptor, LOCK_SH) != 0 && errno == EINTR) { }
}

InstanceLock::~InstanceLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}
