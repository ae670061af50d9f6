#include "TestNetworks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
};

// The editor as a shell with no display starts it: over ssh, in a package
// build, or from a man-page tool.
ProgramRun runWithoutDisplay(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_PROGRAM), arguments);
    process.waitForFinished(30000);
    return { process.exitCode(), process.exitStatus(),
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError()) };
}

struct InformationCase {
    const char* arguments; // separated by spaces
    const char* expected;
    int exitCode = 0;
};

void PrintTo(const InformationCase& c, std::ostream* out)
{
    *out << c.arguments;
}

class CommandLineInformation : public ::testing::TestWithParam<InformationCase> { };

} // namespace

TEST_P(CommandLineInformation, PrintsAndExitsWithoutADisplay)
{
    const ProgramRun run = runWithoutDisplay(QString::fromLatin1(GetParam().arguments).split(' '));
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QString::fromLatin1(GetParam().expected))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineInformation,
    ::testing::Values(InformationCase { "--help", "[photo]" }, InformationCase { "-h", "--version" },
        InformationCase { "--version", "Kestro " KESTRO_VERSION },
        // A mistyped option is refused as it is with a display, not by an abort.
        InformationCase { "--some-wrong-option", "Kestro: Unknown option 'some-wrong-option'.", 1 },
        // Qt's own options are left to Qt, not taken for one-letter options.
        InformationCase {
            "-platform offscreen -reverse --some-wrong-option", "Kestro: Unknown option 'some-wrong-option'.", 1 }),
    [](const auto& info) { return std::to_string(info.index); });

// The network's code, and libtorch with it, is opened only once the window's
// first frame is shown, even with a network installed that loads at start;
// then the network becomes ready. The dynamic linker names each library it
// opens (LD_DEBUG=files) on the same stream as the editor's launch report.
TEST(CommandLine, TheNetworkCodeOpensAfterTheFirstFrame)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data/Kestro"))));
    ASSERT_TRUE(
        QFile::copy(TestNetworks::passThrough(home.path()), home.filePath(QStringLiteral("data/Kestro/LaMa.pt"))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KESTRO_LAUNCH_REPORT"), QStringLiteral("ready"));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_PROGRAM), QStringList());
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0);
    const qsizetype frame = output.indexOf(QStringLiteral("\nfirst-frame "));
    const qsizetype ready = output.indexOf(QStringLiteral("\nready "));
    const qsizetype library = output.indexOf(QStringLiteral("libkestro_lama.so"));
    const qsizetype runtime = output.indexOf(QStringLiteral("libtorch_cpu.so"));
    ASSERT_GE(frame, 0) << output.right(2000).toStdString();
    ASSERT_GE(ready, 0) << output.right(2000).toStdString();
    EXPECT_GT(library, frame);
    EXPECT_GT(runtime, frame);
    EXPECT_LT(library, ready);
}
