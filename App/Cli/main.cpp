#include "EraseProgram.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A file that outgrows the process's size limit fails its write, which
    // we report, instead of ending the run with half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-erase"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    return EraseProgram::run(QCoreApplication::arguments());
}
