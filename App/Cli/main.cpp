#include "EraseProgram.h"
#include "image/ImageWriter.h"
#include "platform/Translations.h"

#include <QCoreApplication>

#include <csignal>

namespace {

// An interrupted run removes the files it was writing, then ends as the
// signal would have ended it.
void interrupted(int signal)
{
    ImageWriter::removeUnfinished();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv)
{
    // A file that outgrows the process's size limit fails its write, which
    // we report, instead of ending the run with half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, interrupted);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-erase"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    Translations::install(QLocale());
    return EraseProgram::run(QCoreApplication::arguments());
}
