#include "KestroApp.h"
#include "LaunchReport.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"
#include "network/LamaLibrary.h"
#include "network/NetworkThread.h"
#include "platform/HomeFolder.h"
#include "platform/Translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
}

void describeArguments(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QCoreApplication::translate("main", "Removes unwanted objects from photos."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("photo"), QCoreApplication::translate("main", "A photo to open."), QStringLiteral("[photo]"));
}

// The options that QGuiApplication, QApplication and the X11 platform take out
// of the arguments themselves, with one dash or two.
bool isToolkitOption(const QString& argument)
{
    static const QStringList names = { QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"), QStringLiteral("qmljsdebugger"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"), QStringLiteral("qwindowtitle"),
        QStringLiteral("title"), QStringLiteral("qwindowicon"), QStringLiteral("icon"), QStringLiteral("reverse"),
        QStringLiteral("session"), QStringLiteral("testability"), QStringLiteral("style"), QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"), QStringLiteral("qdevel"), QStringLiteral("display"), QStringLiteral("name"),
        QStringLiteral("visual"), QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync") };
    if (!argument.startsWith(QLatin1Char('-')))
        return false;
    const QString option = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    return names.contains(option.section(QLatin1Char('='), 0, 0));
}

// --help, --version and a mistaken option are answered before any GUI object
// exists, so they work without a display (over ssh, in a package build, for
// man-page tools). The GUI application takes its own options out of the list
// later; they are set aside here, so that "-platform" is neither refused nor
// read as a run of one-letter options. An option's value stays behind as a
// photo argument, which this reading ignores.
void answerBeforeTheGui(int& argc, char** argv, bool homeKnown)
{
    const QCoreApplication reader(argc, argv);
    setIdentity();
    Translations::install(QLocale());
    QStringList arguments = QCoreApplication::arguments();
    arguments.erase(std::remove_if(arguments.begin() + 1, arguments.end(), isToolkitOption), arguments.end());
    QCommandLineParser parser;
    describeArguments(parser);
    // Prints the help, the version or the parser's error and exits.
    parser.process(arguments);
    // Without a home folder the settings and the model would land at the root of the file system.
    if (!homeKnown) {
        std::fputs(
            (QStringLiteral("kestro: ") + HomeFolder::missingText() + QLatin1Char('\n')).toLocal8Bit().constData(),
            stderr);
        std::exit(1);
    }
}

int terminationPipe[2] = { -1, -1 };

// Ends the event loop as closing the window does when the session or a
// shell asks the program to stop, so that the same clean-up runs.
void quitOnTerminationSignals(QApplication& app)
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = [](int) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Before Qt looks up a folder from HOME.
    const bool homeKnown = HomeFolder::settle();
    // Before any photo is decoded, so the untrusted loaders are blocked from the start.
    ImageCodec::initialise();
    answerBeforeTheGui(argc, argv, homeKnown);

    QApplication app(argc, argv);
    setIdentity();
    Translations::install(QLocale());
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(app);
    // The desktop entry's name, so the desktop shows the right name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestro.svg")));

    quitOnTerminationSignals(app);

    // The network's code (libtorch and what it brings) is opened on the
    // network thread once the window is on the screen, not while it is made.
    // A window that is never painted (started iconified) waits until it is:
    // a time limit let it go before the first frame of a slow start.
    LamaLibrary::holdBack();

    int status = 0;
    {
        KestroApp kestro;
        LaunchReport::afterFirstFrame(kestro.window(), &LamaLibrary::release);
        // Filters see an event newest first: the first frame is told before
        // the opening starts.
        LaunchReport::watch(kestro);
        kestro.show();
        if (!parser.positionalArguments().isEmpty())
            kestro.openArgument(parser.positionalArguments().constFirst());
        status = app.exec();
    }
    // An export still under way writes beside its destination under a
    // temporary name; that file goes, so quitting leaves none behind.
    ImageWriter::removeUnfinished();
    // The model is gone, and with it what a running download, install or
    // erase was writing. A forward or a compile cannot be interrupted and
    // may have a minute to go: quitting does not wait for it.
    if (!NetworkThread::instance().isIdle() || QThreadPool::globalInstance()->activeThreadCount() > 0)
        std::_Exit(status);
    return status;
}
