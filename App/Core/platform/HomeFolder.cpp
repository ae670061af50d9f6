// Settling HOME from the password database before Qt reads it.

#include "platform/HomeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace HomeFolder {

bool settle()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(home)))
        return true;
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir)
        return false;
    const QByteArray folder(entry->pw_dir);
    // Accounts without a home of their own have the root there; it is no place for our files.
    if (!QDir::isAbsolutePath(QFile::decodeName(folder))
        || QDir::cleanPath(QFile::decodeName(folder)) == QDir::rootPath())
        return false;
    qputenv("HOME", folder);
    return true;
}

QString missingText()
{
    return QCoreApplication::translate("Kestro",
        "Your home folder isn't known: HOME isn't set, and the user database names none for your account. Set HOME "
        "to your home folder, then start the program again.");
}

} // namespace HomeFolder
