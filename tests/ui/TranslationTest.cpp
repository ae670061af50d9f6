/*
 * Checks that the texts a user reads follow the language: window, messages, numbers and plurals in
 * this process, and the command line help in a process of its own. Expected texts are written out
 * in full, so a changed wording in a catalogue has to be changed here too. The installed language
 * outlasts a single test, which is why the one that installs a language itself ends by installing
 * English.
 */
#include "BottomBar.h"
#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "ShellTestSupport.h"
#include "VisibleText.h"
#include "platform/Translations.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

QStringList menuTitles(const QMainWindow& window)
{
    QStringList titles;
    for (QAction* menu : window.menuBar()->actions())
        titles << visibleText(menu->text());
    return titles;
}

// Needs an ElidedLabel of that object name below `view`, because findChild returns null for a name
// it doesn't find.
QString labelText(const QWidget& view, const char* name)
{
    return view.findChild<ElidedLabel*>(QString::fromLatin1(name))->text();
}

} // namespace

TEST_F(German, TheWindowSpeaksTheUsersLanguage)
{
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    EXPECT_EQ(menuTitles(app.window()), QStringList({ "Datei", "Bearbeiten", "Bild", "Ansicht", "Hilfe" }));
    EXPECT_EQ(visibleText(app.window().findChild<QAction*>("openMenuAction")->text()), "Öffnen …");
    EXPECT_EQ(app.content().findChild<QAction*>("eraseAction")->text(), "Entfernen");
    EXPECT_EQ(app.content().findChild<QAction*>("undoAction")->toolTip(), "Rückgängig (Strg+Z)")
        << "the key as a German keyboard names it, from Qt's own catalogue";
    EXPECT_EQ(labelText(app.content(), "bannerText"),
        "Zum Entfernen wird das LaMa-Modell zur Bildergänzung gebraucht (einmal heruntergeladen, danach ohne "
        "Internet).");
    EXPECT_EQ(labelText(app.content(), "featherLabel"), "35 %");

    // The editor's own messages too.
    QTemporaryDir empty;
    app.model().load(empty.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return app.model().message().has_value(); }));
    // The system's reason that follows is in the C library's language.
    EXPECT_TRUE(labelText(app.content(), "statusText").startsWith("missing.jpg konnte nicht gelesen werden: "))
        << labelText(app.content(), "statusText").toStdString();
}

TEST_F(German, NumbersPluralsAndPercentagesFollowTheLanguage)
{
    // The last row checks two rules at once: the plural form, and the dot that German puts between
    // thousands.
    const struct {
        qint64 passes;
        const char* text;
    } cases[] = { { 1, "1 Durchgang" }, { 2, "2 Durchgänge" }, { 1500, "1.500 Durchgänge" } };
    for (const auto& c : cases)
        EXPECT_EQ(BottomBar::statusText(std::nullopt, c.passes), QString::fromUtf8(c.text));
    // The fraction is dropped, not rounded: 1234.9 reads as 1.234 and not 1.235. In the same way
    // 0.505 is 50.5 percent and reads as 50 below.
    EXPECT_EQ(BottomBar::brushSizeText(1234.9), "1.234 px");
    EXPECT_EQ(BottomBar::featherText(0.505), "50 %");
}

TEST(Translations, EnglishKeepsItsOwnPluralsWithoutALanguageCatalogue)
{
    // A language Kestro has no catalogue for falls back to the English texts.
    Translations::install(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(BottomBar::statusText(std::nullopt, 1), "1 erase pass");
    EXPECT_EQ(BottomBar::statusText(std::nullopt, 2), "2 erase passes");
    // Tests that run later in this process would otherwise start with the Japanese locale.
    Translations::install(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(Translations, TheProgramLoadsTheSystemLanguageAtStart)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the other locale variables gone, LANGUAGE decides, whatever the machine running the
    // test is set to. The display variables go too, so the help has to come without a display
    // named in the environment.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG" })
        environment.remove(QString::fromLatin1(name));
    environment.insert("LANGUAGE", "de");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTRO_PROGRAM), { QStringLiteral("--help") });
    // Also false when the program could not be started, so a wrong path fails here and not at the
    // texts below.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(help.contains("Entfernt unerwünschte Objekte aus Fotos.")) << help.toStdString();
    EXPECT_TRUE(help.contains("Ein zu öffnendes Foto.")) << help.toStdString();
    // The argument's name as well, in the usage line and beside its text.
    EXPECT_TRUE(help.contains("[Optionen] [Foto]")) << help.toStdString();
    // The search respects case and spelling: "Foto" doesn't match, only an argument name left in
    // English does.
    EXPECT_FALSE(help.contains("photo")) << help.toStdString();
}

TEST_F(German, EveryEllipsisStandsApartFromItsWord)
{
    // German sets "…" apart where it stands for what follows ("Öffnen …"),
    // the same way on every item.
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    // Counted so that the loop can't pass by finding no ellipsis at all.
    int items = 0;
    for (const QAction* action : app.window().findChildren<QAction*>()) {
        const QString text = visibleText(action->text());
        const qsizetype at = text.indexOf(QChar(0x2026));
        if (at < 0)
            continue;
        ++items;
        // In "Öffnen …" the ellipsis is at 7 and the space at 6. Testing `at > 0` first keeps a
        // text that begins with the ellipsis from being read at -1.
        EXPECT_TRUE(at > 0 && text[at - 1] == ' ') << text.toStdString();
    }
    EXPECT_GE(items, 3) << "the menus have items that open a dialog";
}
