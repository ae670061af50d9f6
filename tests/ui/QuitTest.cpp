/*
 * Starts the built editor as a child process and checks how it ends and what it clears away when
 * it starts. Each test first puts files into the data or temporary folder, then calls
 * startEditor(), whose environment leads the child to those same folders, and at last sends
 * SIGTERM and reads the exit code. The child is judged only by its process state and by the files
 * on disk.
 */
#include "TestNetworks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A file that cannot be opened reads as empty, so a network file that had gone missing would show
// as a difference from the bytes read earlier.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The editor as the user starts it: a process of its own, with its data,
// settings and temporary folders in a folder of this test.
class Quit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(QDir().mkpath(m_root.filePath(QStringLiteral("tmp"))));
    }
    void TearDown() override
    {
        // An assertion that fails midway leaves the editor running; it is ended here, while m_root
        // still exists.
        if (m_editor.state() != QProcess::NotRunning) {
            m_editor.kill();
            m_editor.waitForFinished();
        }
    }

    // `data` has to match the XDG_DATA_HOME that startEditor() sets, or the editor would not find
    // what the tests put here.
    QString dataFolder() const { return m_root.filePath(QStringLiteral("data/Kestro")); }

    void startEditor()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TMPDIR"), m_root.filePath(QStringLiteral("tmp")));
        m_editor.setProcessEnvironment(environment);
        m_editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_editor.start(QStringLiteral(KESTRO_EDITOR), QStringList());
        ASSERT_TRUE(m_editor.waitForStarted());
    }

    QTemporaryDir m_root;
    QProcess m_editor;
};

TEST_F(Quit, EndsTheProcessAtOnceWhileTheNetworkLoads)
{
    // Its load runs for tens of seconds; quitting must not wait for it.
    ASSERT_FALSE(TestNetworks::slowToLoad(dataFolder(), 200'000, QStringLiteral("LaMa.pt")).isEmpty());
    const QByteArray installed = readFile(dataFolder() + QStringLiteral("/LaMa.pt"));
    startEditor();
    QTest::qWait(3000);
    ASSERT_EQ(m_editor.state(), QProcess::Running);

    // What a session's end sends; closing the window ends the event loop the same way.
    ::kill(pid_t(m_editor.processId()), SIGTERM);
    EXPECT_TRUE(m_editor.waitForFinished(10'000));
    // A process ended by the signal's default action counts as CrashExit, so NormalExit means the
    // editor handled SIGTERM and exited by itself.
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_editor.exitCode(), 0);
    EXPECT_EQ(readFile(dataFolder() + QStringLiteral("/LaMa.pt")), installed);
}

TEST_F(Quit, ACrashsLeftoversAreGoneAtTheNextStart)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = dataFolder() + QStringLiteral("/.LaMa-") + uuid + QStringLiteral(".pt");
    const QString download = m_root.filePath(QStringLiteral("tmp/kestro-")) + uuid + QStringLiteral(".pt");
    // Has the prefix and ending of a download but no UUID between them, so a cleanup with a looser
    // pattern would delete it.
    const QString unrelated = m_root.filePath(QStringLiteral("tmp/kestro-notes.pt"));
    for (const QString& path : { staging, download, unrelated }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a network");
    }
    startEditor();
    // The cleanup runs in the other process, so its effect is polled for; the unrelated file's
    // survival says something only once both leftovers are gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(staging) && !QFile::exists(download); }, 30'000));
    EXPECT_TRUE(QFile::exists(unrelated));
    ::kill(pid_t(m_editor.processId()), SIGTERM);
    EXPECT_TRUE(m_editor.waitForFinished(10'000));
    EXPECT_EQ(m_editor.exitCode(), 0);
}

} // namespace
