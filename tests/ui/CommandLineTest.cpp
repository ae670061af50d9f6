#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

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
