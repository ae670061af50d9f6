/*
 * Drives the chooser's real Qt dialogs without a person at the screen. Each dialog test queues an
 * answer first and then makes the blocking chooser call; the answer runs inside that call, notes
 * what the dialog shows, and accepts or rejects it. A reject must come back as no value. The
 * remaining checks compare the desktop file's types with the codec's, and try the choice of a
 * start folder directly.
 */
#include "DialogFileChooser.h"
#include "ShellTestSupport.h"
#include "image/ImageCodec.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Answers the next dialog the chooser opens, once it is up.
void answerDialog(const std::function<void(QFileDialog&)>& answer)
{
    // A zero timer fires once an event loop runs, which here is the modal dialog's own. So this
    // must be called before the chooser, whose call would otherwise wait with nothing to close it.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

} // namespace

TEST(DialogFileChooser, OpenOffersTheReadableImageTypes)
{
    QTemporaryDir folder;
    const QString photo = ShellTest::writePng(folder.path(), "IMG_0001.PNG", 2, 2);
    DialogFileChooser chooser;
    QStringList filters;
    // Capturing locals by reference works because the lambda runs while chooseImageToOpen is still
    // blocking in this test.
    answerDialog([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        dialog.selectFile(photo);
        // QFileDialog's own accept, reached through QDialog's public one.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chooser.chooseImageToOpen(), photo);
    ASSERT_FALSE(filters.isEmpty());
    // Both letter cases are checked because the sample photo itself ends in an upper-case PNG.
    for (const char* pattern : { "*.jpg", "*.JPG", "*.png", "*.PNG", "*.webp", "*.tif", "*.jxl", "*.bmp", "*.tga" })
        EXPECT_TRUE(filters.constFirst().contains(QString::fromLatin1(pattern))) << pattern;
    // Then one filter for each type, from the MIME database, and all files.
    EXPECT_EQ(filters.size(), ImageCodec::readableMimeTypes().size() + 2);
    EXPECT_TRUE(filters.constLast().contains(QLatin1String("(*)")));

    answerDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(chooser.chooseImageToOpen(), std::nullopt);
}

// The desktop offers Kestro for exactly the types it reads.
TEST(DialogFileChooser, TheDesktopFileListsTheReadableTypes)
{
    const QDir resources(QStringLiteral(KESTRO_SOURCE_DIR "/App/UI/resources"));
    const QStringList desktopFiles = resources.entryList({ QStringLiteral("*.desktop") }, QDir::Files);
    ASSERT_EQ(desktopFiles.size(), 1);
    QFile file(resources.filePath(desktopFiles.constFirst()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList listed;
    // "MimeType=" is 9 characters, so mid(9) keeps the value. A closing semicolon, as in
    // "image/png;image/jpeg;", would give a third, empty entry without SkipEmptyParts.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("MimeType="))
            listed = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Lists compare in order, so the desktop file must keep the codec's sequence too.
    EXPECT_EQ(listed, ImageCodec::readableMimeTypes());
}

TEST(DialogFileChooser, SaveProposesTheNameAndKeepsThePNGSuffix)
{
    QTemporaryDir folder;
    DialogFileChooser chooser;
    QString proposed;
    answerDialog([&](QFileDialog& dialog) {
        // Read before selectFile, which replaces the proposed name in this field.
        proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        dialog.setDirectory(folder.path());
        dialog.selectFile("holiday");
        // QFileDialog's own accept, reached through QDialog's public one.
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chooser.choosePNGDestination("Kestro.png"), QDir(folder.path()).filePath("holiday.png"));
    EXPECT_EQ(proposed, "Kestro.png");

    answerDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(chooser.choosePNGDestination("Kestro.png"), std::nullopt);
}

TEST(DialogFileChooser, OpenStartsInAFolderThatExists)
{
    // A home without a Pictures folder, as on a fresh server install.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QString typed;
    QString shown;
    {
        // Built after the environment is changed and destroyed before it is put back, so the
        // chooser lives entirely with the temporary home.
        DialogFileChooser chooser;
        answerDialog([&](QFileDialog& dialog) {
            typed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            shown = dialog.directory().absolutePath();
            dialog.reject();
        });
        EXPECT_EQ(chooser.chooseImageToOpen(), std::nullopt);
    }
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(typed, "") << "a missing folder's name is not offered as a file name";
    EXPECT_EQ(shown, QDir(home.path()).absolutePath());

    const QString pictures = QDir(home.path()).filePath("Pictures");
    // The old home is back by now, so homePath() differs from home.path(). A missing folder, an
    // empty string and a path to a file all fall back to homePath(); an existing folder is
    // returned as given.
    const struct {
        QString preferred;
        QString expected;
    } cases[] = {
        { pictures, QDir::homePath() },
        { QString(), QDir::homePath() },
        { home.path(), home.path() },
        { ShellTest::writePng(home.path(), "a.png", 1, 1), QDir::homePath() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogFileChooser::existingFolder(c.preferred), c.expected) << c.preferred.toStdString();
}
