#include "EraseMain.h"

#include "Console.h"
#include "EraseProgram.h"
#include "Interruption.h"
#include "platform/HomeFolder.h"
#include "platform/Translations.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>

#include <csignal>

namespace EraseMain {

int run(int argc, char** argv, const LamaSource& source)
{
    // Before Qt looks up a folder from HOME.
    const bool homeKnown = HomeFolder::settle();
    // A file that outgrows the process's size limit fails its write, which
    // we report, instead of ending the run with half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    Interruption::install();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-erase"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    Translations::install(QLocale());
    if (!homeKnown) {
        Console::put(stderr, QStringLiteral("kestro-erase: ") + HomeFolder::missingText() + QLatin1Char('\n'));
        return 1;
    }
    return EraseProgram::run(QCoreApplication::arguments(), source, ModelManager::defaultDataFolder());
}

} // namespace EraseMain
