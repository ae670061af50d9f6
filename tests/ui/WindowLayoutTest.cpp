/*
 * Checks that the window fits its screen and that its labels lose no text unmarked, for several
 * screens, scales and languages. Qt reads the platform and the scale factor when the application
 * starts, so one process can't try them all. FitsEveryFirstStart therefore runs this same program
 * once for each combination and passes the screen and the language in environment variables.
 * OnTheChosenScreen reads them in the new process and does the checks, and its exit code and
 * output tell the parent how it went.
 */
#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace ShellTest;

namespace {

// Set for the run of this program that a case starts on a screen of its own.
const char* const screenVariable = "KESTRO_LAYOUT_SCREEN";
const char* const languageVariable = "KESTRO_LAYOUT_LANGUAGE";

// Where `label` shows less than its text, the part shown is the text's start.
void expectCutAtTheEnd(const ElidedLabel& label, const std::string& where)
{
    const int width = label.contentsRect().width();
    const QStringList lines = label.visibleLines(width);
    // Runs of white space become one space, so that the text compares with lines that are joined
    // by single spaces.
    const QString text = label.text().simplified();
    const QFontMetrics metrics = label.fontMetrics();
    QString shown;
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), width)
            << where << ": " << label.objectName().toStdString() << " draws \"" << line.toStdString()
            << "\" wider than it is, losing a part";
        QString part = line;
        if (part.endsWith(QChar(0x2026)))
            part.chop(1);
        shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    }
    // Lines break at spaces and after hyphens.
    const QString start = QString(shown).remove(' ');
    EXPECT_TRUE(QString(text).remove(' ').startsWith(start))
        << where << ": " << label.objectName().toStdString() << " shows \"" << lines.join(" | ").toStdString()
        << "\" of \"" << text.toStdString() << '"';
    // A cut label must still show at least one line, because constLast needs a list that isn't
    // empty.
    if (label.isCut())
        EXPECT_TRUE(lines.constLast().endsWith(QChar(0x2026))) << where << ": cut without an ellipsis";
}

// Called after each change of message. `firstSize` is the size the window had before it, so a
// longer text that pushes the window wider or taller is caught here.
void expectLaidOut(const KestroApp& app, const QSize& firstSize, const std::string& where)
{
    QApplication::processEvents();
    QTest::qWait(30);
    const QMainWindow& window = app.window();
    // The available area leaves out desktop panels, and the frame includes the title bar, so the
    // whole window has to fit and not just its content.
    const QRect available = window.screen()->availableGeometry();
    EXPECT_EQ(window.size(), firstSize) << where << ": the window resized itself to " << window.width() << " × "
                                        << window.height();
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << where << ": the window runs off the " << available.width() << " × " << available.height() << " screen, "
        << window.frameGeometry().x() << ", " << window.frameGeometry().y() << ", " << window.frameGeometry().width()
        << " × " << window.frameGeometry().height() << " at least " << window.minimumSizeHint().width() << " × "
        << window.minimumSizeHint().height();
    // Hidden labels are passed over, as their size need not be up to date.
    for (const ElidedLabel* label : app.content().findChildren<ElidedLabel*>())
        if (label->isVisible())
            expectCutAtTheEnd(*label, where);
}

} // namespace

// One first start on the screen the parent test chose; skipped in a plain run.
TEST(WindowLayout, OnTheChosenScreen)
{
    const QByteArray screen = qgetenv(screenVariable);
    if (screen.isEmpty())
        GTEST_SKIP() << "runs on a screen set by WindowLayout.FitsEveryFirstStart";
    if (qgetenv(languageVariable) == "de") {
        // Has to come before the install, because QLocale() stands for the default set here.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Translations::install(QLocale());
    }
    const QSize expected = QSize(screen.split('x')[0].toInt(), screen.split('x')[1].toInt());

    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    const QScreen& shown = *app.window().screen();
    // 1366 pixels at 125 % are 1092.8 points, of which a screen has 1092.
    const QSizeF pixels = QSizeF(shown.geometry().size()) * shown.devicePixelRatio();
    ASSERT_LE(std::abs(pixels.width() - expected.width()) + std::abs(pixels.height() - expected.height()), 4)
        << "the offscreen platform did not take the screen: " << shown.geometry().width() << " × "
        << shown.geometry().height() << " at " << shown.devicePixelRatio();
    QTest::qWait(50);
    // Read after the layout has settled, as the later checks hold the window to this size.
    const QSize firstSize = app.window().size();

    // Every action shows, none behind the toolbar's overflow arrow.
    const QToolBar& toolbar = *app.content().toolbar();
    // The name is the one Qt gives the arrow button, which exists even while it is hidden. Null
    // means that the lookup failed, not that nothing overflows.
    const auto* overflow = toolbar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(overflow->isVisible()) << "the toolbar overflows";
    // An action that has no widget or is hidden itself is passed over; the others must have a
    // visible button.
    for (QAction* action : toolbar.actions())
        if (QWidget* button = toolbar.widgetForAction(action); button && action->isVisible())
            EXPECT_TRUE(button->isVisible()) << action->text().toStdString() << " is in the overflow";
    expectLaidOut(app, firstSize, "at first start");

    // The longest messages: a damaged photo with a long name, then an erase
    // before the model is there.
    const QString damaged = folder.filePath(QStringLiteral("holiday-at-the-lake-with-the-whole-family-2026.jpg"));
    {
        // The block ends the file's life before the load, so that its bytes are written out by the
        // time they are read.
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, 'x'));
    }
    app.model().load(damaged);
    ASSERT_TRUE(waitFor([&] { return app.model().message().has_value(); }));
    expectLaidOut(app, firstSize, "with " + app.model().message()->toStdString());

    ASSERT_NO_FATAL_FAILURE(bringTo(Situation::OneStroke, app.model()));
    app.model().erase();
    // Not waited for: an erase that can't start has to say so before erase() returns.
    ASSERT_TRUE(app.model().message().has_value());
    expectLaidOut(app, firstSize, "with " + app.model().message()->toStdString());

    // The window keeps the room the user gave it, also at its smallest.
    app.window().resize(app.window().minimumSizeHint());
    QTest::qWait(50);
    // The size is read back, since the window may not get exactly what it asked for.
    const QSize smallest = app.window().size();
    app.model().load(damaged);
    // A message from the erase may still be there, so having one proves nothing. Waiting for part
    // of the file name makes sure it is the new one.
    ASSERT_TRUE(waitFor([&] { return app.model().message().value_or(QString()).contains("holiday"); }));
    expectLaidOut(app, smallest, "at the smallest size with " + app.model().message()->toStdString());
}

TEST(WindowLayout, FitsEveryFirstStart)
{
    const struct {
        const char* screen;
        const char* scale;
    } screens[] = { { "1024x600", "1" }, { "1024x600", "1.25" }, { "1366x768", "1" }, { "1366x768", "1.25" } };
    QTemporaryDir folder;
    // Two languages on four screens make eight runs.
    for (const char* language : { "en", "de" })
        for (const auto& screen : screens) {
            const QString where = QStringLiteral("%1 on %2 at %3").arg(language, screen.screen, screen.scale);
            const QStringList size = QString::fromLatin1(screen.screen).split('x');
            const QString config = folder.filePath(QStringLiteral("%1.json").arg(screen.screen));
            {
                QFile file(config);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // The size is in pixels at a ratio of 1. The scale comes only from QT_SCALE_FACTOR
                // below, so one file serves both scales of a screen.
                file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1,)"
                                          R"( "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                               .arg(size[0], size[1])
                               .toUtf8());
            }
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(screen.scale));
            environment.insert(QLatin1String(screenVariable), QLatin1String(screen.screen));
            environment.insert(QLatin1String(languageVariable), QLatin1String(language));
            QProcess run;
            run.setProcessEnvironment(environment);
            // Puts errors and test results into one output, which is printed when the run fails.
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=WindowLayout.OnTheChosenScreen") });
            ASSERT_TRUE(run.waitForFinished(120'000)) << where.toStdString();
            const QString output = QString::fromUtf8(run.readAll());
            EXPECT_EQ(run.exitCode(), 0) << where.toStdString() << '\n' << output.toStdString();
            // A skipped test also exits with 0, so without this check a run that never got its
            // screen variable would count as passed.
            EXPECT_FALSE(output.contains(QLatin1String("[  SKIPPED ]"))) << where.toStdString();
        }
}
