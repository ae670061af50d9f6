#include "ImageCodec.h"
#include "KestroApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QThreadPool>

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

// --help and --version answer before any GUI object exists, so they work
// without a display (over ssh, in a package build, for man-page tools).
// Other arguments wait for the GUI application, which takes its own options
// (-platform, -style) out of the list first.
void answerInformationOptions(int& argc, char** argv)
{
    const QCoreApplication reader(argc, argv);
    setIdentity();
    QCommandLineParser parser;
    describeArguments(parser);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

} // namespace

int main(int argc, char** argv)
{
    // Before any photo is decoded, so the untrusted loaders are blocked from the start.
    ImageCodec::initialise();
    answerInformationOptions(argc, argv);

    QApplication app(argc, argv);
    setIdentity();
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(app);
    // The desktop entry's name, so the desktop shows the right name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTRO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestro.svg")));

    KestroApp kestro;
    kestro.show();
    if (!parser.positionalArguments().isEmpty())
        kestro.openArgument(parser.positionalArguments().constFirst());
    const int status = app.exec();
    // Background work posts its results to the application object: let it
    // end while that object still exists.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
