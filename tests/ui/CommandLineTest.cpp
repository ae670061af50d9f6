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
    const char* option;
    const char* expected;
};

void PrintTo(const InformationCase& c, std::ostream* out)
{
    *out << c.option;
}

class CommandLineInformation : public ::testing::TestWithParam<InformationCase> { };

} // namespace

TEST_P(CommandLineInformation, PrintsAndExitsWithoutADisplay)
{
    const ProgramRun run = runWithoutDisplay({ QString::fromLatin1(GetParam().option) });
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QString::fromLatin1(GetParam().expected))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineInformation,
    ::testing::Values(InformationCase { "--help", "[photo]" }, InformationCase { "-h", "--version" },
        InformationCase { "--version", "Kestro " KESTRO_VERSION }),
    [](const auto& info) { return std::to_string(info.index); });
