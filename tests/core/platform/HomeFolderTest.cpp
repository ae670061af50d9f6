#include "platform/HomeFolder.h"
#include "MountNamespace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The test's body runs in a child with a mount namespace of its own, where a
// password database of the test's making can be laid over the real one, as the
// user itself. True in the child.
bool inOwnMountNamespace()
{
    return MountNamespace::runInOwnMountNamespace(MountNamespace::Identity::CurrentUser)
        == MountNamespace::Mounts::Child;
}

// Qt takes every folder from HOME; without it, from the root of the file
// system. HOME comes from the password database then, or the program refuses.
TEST(HomeFolderTest, AMissingHomeIsTakenFromThePasswordDatabaseOrRefused)
{
    if (!inOwnMountNamespace())
        return;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home/someone"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString passwd = root.filePath(QStringLiteral("passwd"));
    const auto entry = [](const QString& folder) {
        return QStringLiteral("someone:x:%1:%2:Someone:%3:/bin/sh\n").arg(::getuid()).arg(::getgid()).arg(folder);
    };
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(name);
    // A photo and its mask, for a run that gets as far as needing the network.
    const QString photo = root.filePath(QStringLiteral("photo.png"));
    const QString mask = root.filePath(QStringLiteral("mask.png"));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(photo));
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(mask));
    const bool rootDataBefore = QFileInfo::exists(QStringLiteral("/.local/share/Kestro"));
    const QByteArray userHome = QFile::encodeName(root.filePath(QStringLiteral("home/user")));

    struct Case {
        const char* name;
        std::optional<QByteArray> homeVariable;
        QString database; // the password database's text
        bool known;
        QByteArray homeAfter; // empty: unset
    };
    const QList<Case> cases = {
        { "HOME set", userHome, entry(home), true, userHome },
        { "HOME unset", std::nullopt, entry(home), true, QFile::encodeName(home) },
        { "HOME empty", QByteArray(), entry(home), true, QFile::encodeName(home) },
        { "HOME relative", QByteArray("home"), entry(home), true, QFile::encodeName(home) },
        { "no entry for the user", std::nullopt,
            QStringLiteral("other:x:%1:0::/home/other:/bin/sh\n").arg(::getuid() + 1), false, {} },
        { "the root as the home folder", std::nullopt, entry(QStringLiteral("/")), false, {} },
    };
    // The password file alone: a service that makes up entries (for root, say) would answer for a missing one.
    const QString nsswitch = root.filePath(QStringLiteral("nsswitch.conf"));
    {
        QFile file(nsswitch);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("passwd: files\ngroup: files\n");
    }
    ASSERT_EQ(::mount(QFile::encodeName(nsswitch).constData(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const QByteArray target = "/etc/passwd";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QFile file(passwd);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.database.toUtf8());
        file.close();
        ASSERT_EQ(::mount(QFile::encodeName(passwd).constData(), target.constData(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        const auto unmount = qScopeGuard([&] { ::umount(target.constData()); });
        if (row.homeVariable)
            qputenv("HOME", *row.homeVariable);
        else
            qunsetenv("HOME");
        EXPECT_EQ(HomeFolder::settle(), row.known);
        EXPECT_EQ(qgetenv("HOME"), row.homeAfter);
        // The program itself, started without HOME: it works in the home
        // folder it found (the data folder it makes is there), or says why not.
        if (!row.homeVariable) {
            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("HOME"));
            program.setProcessEnvironment(environment);
            program.setWorkingDirectory(root.path());
            program.start(QStringLiteral(KESTRO_ERASE_PROGRAM),
                { photo, mask, QStringLiteral("-o"), root.filePath(QStringLiteral("out.png")) });
            ASSERT_TRUE(program.waitForFinished(60'000));
            const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
            EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
            if (row.known) {
                EXPECT_TRUE(
                    QFileInfo(QFile::decodeName(row.homeAfter) + QStringLiteral("/.local/share/Kestro")).isDir())
                    << errors.toStdString();
                EXPECT_FALSE(errors.contains(HomeFolder::missingText()));
            } else {
                EXPECT_EQ(errors, QStringLiteral("kestro-erase: ") + HomeFolder::missingText() + u'\n');
            }
            EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("out.png"))));
            EXPECT_EQ(QFileInfo::exists(QStringLiteral("/.local/share/Kestro")), rootDataBefore);
        }
        if (row.known) {
            // Every folder of the program is inside it, none at the root.
            for (const auto location : { QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation })
                EXPECT_TRUE(
                    QStandardPaths::writableLocation(location).startsWith(QFile::decodeName(row.homeAfter) + u'/'))
                    << QStandardPaths::writableLocation(location).toStdString();
        }
    }
    EXPECT_FALSE(HomeFolder::missingText().isEmpty());
}

} // namespace
