#include "ImageCodec.h"
#include "KestroApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QThreadPool>

int main(int argc, char** argv)
{
    // Before any photo is decoded, so the untrusted loaders are blocked from the start.
    ImageCodec::initialise();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestro"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRO_VERSION));
    // Matches kestro.desktop, so the desktop shows the right name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestro.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate("main", "Removes unwanted objects from photos."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("photo"), QApplication::translate("main", "A photo to open."), QStringLiteral("[photo]"));
    parser.process(app);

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
