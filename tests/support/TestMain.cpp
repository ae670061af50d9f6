#include "network/NetworkThread.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef KESTRO_UI_TESTS
#include "platform/Translations.h"
#endif

// Every test program runs inside a QApplication on the offscreen platform, so
// widgets, clipboard, event loops and queued calls behave as in the editor.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Settings go to a folder of this run, never the user's own.
    const QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
#ifdef KESTRO_UI_TESTS
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Translations::install(QLocale());
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // An erase or a load that a test left behind may still run on the
    // network thread; the runtime must not be torn down under it.
    NetworkThread::instance().waitForIdle();
    return result;
}
