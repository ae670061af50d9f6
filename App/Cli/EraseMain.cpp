#include "EraseMain.h"

#include "EraseProgram.h"
#include "Interruption.h"
#include "platform/Translations.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>

#include <csignal>

namespace EraseMain {

int run(int argc, char** argv, const LamaSource& source)
{
    // A file that outgrows the process's size limit fails its write, which
    // we report, instead of ending the run with half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    Interruption::install();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-erase"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    Translations::install(QLocale());
    return EraseProgram::run(QCoreApplication::arguments(), source, ModelManager::defaultDataFolder());
}

} // namespace EraseMain
