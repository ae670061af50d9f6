#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Removes from `folder` the temporary files a killed process left: those
// among `glob` whose whole name matches `name`, our own plain files only (a
// shared folder may hold anyone's), and only those whose lock nobody holds,
// since a live writer keeps its file locked. Any thread.
inline void removeUnlockedLeftovers(const QString& folder, const QString& glob, const QRegularExpression& name)
{
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({ glob }, QDir::Files | QDir::Hidden)) {
        if (!name.match(info.fileName()).hasMatch() || info.isSymLink() || info.ownerId() != ::geteuid())
            continue;
        const QByteArray path = QFile::encodeName(info.filePath());
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(descriptor);
    }
}
