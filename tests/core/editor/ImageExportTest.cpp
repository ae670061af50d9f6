/*
 * Drives the save path end to end: a photo is opened through the scripted dialog, saved to a
 * temporary folder, and the file on disk is compared with the pixels the model holds. The
 * chooser's single answer serves both dialogs, so a test points it at the photo before opening and
 * at the destination before saving. Opening finishes later and has to be waited for, while a save
 * is checked as soon as the call returns. The failure tests also require that a file already at
 * the destination stays as it was.
 */
#include "OpenWait.h"
#include "TestImages.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "image/ImageCodec.h"
#include "platform/FileChooser.h"
#include "provisioning/LamaSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Answers the dialogs as a user would, and remembers what it was asked.
class AnsweringChooser : public FileChooser {
public:
    std::optional<QString> chooseImageToOpen() override
    {
        ++openQuestions;
        return answer;
    }
    std::optional<QString> choosePNGDestination(const QString& proposedName) override
    {
        proposedNames.push_back(proposedName);
        return answer;
    }

    // An empty answer stands for a cancelled dialog. It starts out empty and keeps its value
    // between questions, so a save straight after an open would target the photo itself.
    std::optional<QString> answer;
    int openQuestions = 0;
    std::vector<QString> proposedNames;
};

class ImageExport : public ::testing::Test {
protected:
    void SetUp() override { m_model.setFileChooser(&m_chooser); }
    QString path(const QString& name) const { return m_files.filePath(name); }
    // A failed ASSERT ends this helper, not the test that called it.
    void open(int width, int height)
    {
        m_chooser.answer = TestImages::writePattern(path("photo.png"), width, height);
        m_model.openPanel();
        ASSERT_TRUE(waitForOpen(m_model));
        ASSERT_TRUE(m_model.hasImage());
    }

    QTemporaryDir m_files;
    QTemporaryDir m_data;
    AnsweringChooser m_chooser;
    // Declared last so that it is destroyed first, while the chooser it points to and both folders
    // still exist.
    KestroModel m_model { LamaSource {}, m_data.path() };
};

TEST_F(ImageExport, SavedPngReloadsToTheSamePixels)
{
    open(100, 80);
    m_chooser.answer = path("out.png");
    m_model.savePNG();
    // One question, and the proposed name does not come from photo.png.
    ASSERT_EQ(m_chooser.proposedNames, std::vector<QString> { QStringLiteral("Kestro.png") });
    EXPECT_FALSE(m_model.message().has_value());

    const QByteArray png = TestImages::readAll(path("out.png"));
    // Guards the fixed offsets below. A PNG has 8 bytes of signature, 8 of chunk length and type,
    // then 4 each for width and height, so bit depth is at 8 + 8 + 8 = 24 and colour type at 25.
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(int(png[24]), 8) << "bit depth";
    EXPECT_EQ(int(png[25]), 2) << "colour type RGB, no alpha";

    const auto decoded = ImageCodec::decodeFile(path("out.png"));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(decoded));
    // The file has no alpha channel, so equality also shows that decoding puts the opaque alpha
    // bytes back.
    EXPECT_EQ(std::get<PixelImage>(decoded).data, m_model.current()->data);
}

TEST_F(ImageExport, TransparentPhotoIsSavedOpaque)
{
    m_chooser.answer = TestImages::writeTransparentPng(path("alpha.png"));
    m_model.openPanel();
    ASSERT_TRUE(waitForOpen(m_model));
    m_chooser.answer = path("out.png");
    m_model.savePNG();
    const auto decoded = ImageCodec::decodeFile(path("out.png"));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(decoded));
    // The reference is the model's photo as opened, not the transparent source file.
    EXPECT_EQ(std::get<PixelImage>(decoded).data, m_model.current()->data);
    EXPECT_EQ(int(TestImages::readAll(path("out.png"))[25]), 2);
}

TEST_F(ImageExport, NothingHappensWithoutAPhotoOrAnAnswer)
{
    // The answer is ready, so a save that did ask would go through. The empty list proves the
    // model stopped before the dialog.
    m_chooser.answer = path("out.png");
    m_model.savePNG();
    EXPECT_TRUE(m_chooser.proposedNames.empty());

    open(20, 10);
    m_chooser.answer.reset();
    m_model.savePNG();
    // The first question of this test, as the save without a photo asked none.
    EXPECT_EQ(m_chooser.proposedNames.size(), 1u);
    EXPECT_FALSE(QFile::exists(path("out.png")));
    EXPECT_FALSE(m_model.message().has_value());

    // Comparing addresses is stricter than comparing pixels: reloading the same photo would give
    // equal bytes in another buffer.
    const char* photo = m_model.current()->data.constData();
    m_model.openPanel();
    // One question came from open() above, the other from the cancelled panel.
    EXPECT_EQ(m_chooser.openQuestions, 2);
    EXPECT_EQ(m_model.current()->data.constData(), photo);
    EXPECT_FALSE(m_model.message().has_value());

    // This model never gets a chooser, so both calls have to return without one.
    KestroModel unattended(LamaSource {}, m_data.path());
    unattended.openPanel();
    unattended.savePNG();
    EXPECT_FALSE(unattended.hasImage());
}

TEST_F(ImageExport, FailuresKeepTheExistingFile)
{
    open(20, 10);
    // Permissions do not bind the superuser; /proc takes no new files from
    // anyone, so it stands in for the read-only folder then.
    QDir(m_files.path()).mkdir("locked");
    // Written before the folder is locked, since afterwards no file can be created in it.
    TestImages::writeBytes(path("locked/out.png"), "an existing file the user cares about");
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    // Asks the system instead of checking for a user id, so the result is right wherever the mode
    // bits have no effect.
    const bool permissionsBind = access(QFile::encodeName(path("locked")).constData(), W_OK) != 0;
    const QString readOnlyTarget = permissionsBind ? path("locked/out.png") : QStringLiteral("/proc/version");
    const QByteArray before = TestImages::readAll(readOnlyTarget);
    struct Case {
        const char* name;
        // A function, so that a case's setup runs when its turn comes. The expected messages are
        // built with the table, before taken.png exists.
        std::function<QString()> destination;
        QString message;
    };
    const Case cases[] = {
        { "folder that does not exist", [&] { return path("nowhere/out.png"); },
            QStringLiteral("Couldn't create the PNG file %1: No such file or directory.")
                .arg(path("nowhere/out.png")) },
        { "a folder in the file's place",
            [&] {
                QDir(m_files.path()).mkdir("taken.png");
                return path("taken.png");
            },
            QStringLiteral("Couldn't create the PNG file %1: Filename refers to a directory.").arg(path("taken.png")) },
        { "existing file in a read-only folder", [&] { return readOnlyTarget; },
            QStringLiteral("Couldn't create the PNG file %1: %2.")
                .arg(readOnlyTarget, permissionsBind ? "Permission denied" : "No such file or directory") },
    };
    // The cases share one model, so each message must replace the one before. The path in the text
    // tells them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_chooser.answer = c.destination();
        m_model.savePNG();
        ASSERT_TRUE(m_model.message().has_value());
        EXPECT_EQ(m_model.message()->toStdString(), c.message.toStdString());
    }
    EXPECT_EQ(TestImages::readAll(readOnlyTarget), before);
    // Gives back write permission so that the temporary folder can be removed with its contents.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo(path("taken.png")).isDir());
    // The pattern needs a dot after .png: photo.png does not match, a name like taken.png.abc
    // would.
    EXPECT_EQ(QDir(m_files.path()).entryList({ "*.png.*" }, QDir::Files | QDir::Hidden), QStringList())
        << "no temporary file left behind";
}

// SIGXFSZ is ignored before the limit drops, because its default action ends the process. Once
// ignored, the write fails with EFBIG, which gives the "File too large" text.
TEST_F(ImageExport, AShortWriteFailsAndKeepsTheExistingFile)
{
    open(300, 200);
    const QByteArray existing("the file from last time");
    TestImages::writeBytes(path("out.png"), existing);

    // A file-size limit makes the write stop short, as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Just the soft limit changes. Keeping the hard one lets the old value be restored without
    // privileges. The test relies on the encoded photo being larger than 512 bytes.
    const rlimit small { 512, saved.rlim_max };
    setrlimit(RLIMIT_FSIZE, &small);
    m_chooser.answer = path("out.png");
    m_model.savePNG();
    // The limit covers the whole process, so it is lifted before any ASSERT can leave the test
    // early.
    setrlimit(RLIMIT_FSIZE, &saved);

    ASSERT_TRUE(m_model.message().has_value());
    EXPECT_EQ(m_model.message()->toStdString(),
        QStringLiteral("Saving %1 failed: File too large.").arg(path("out.png")).toStdString());
    EXPECT_EQ(TestImages::readAll(path("out.png")), existing);
    EXPECT_EQ(QDir(m_files.path()).entryList({ "out.png.*" }, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ImageExport, ASuccessfulSaveLeavesAnEarlierMessageAndReplacesTheFile)
{
    open(20, 10);
    // This failed load supplies the earlier message and leaves the 20 × 10 photo open for the
    // save.
    m_model.load(path("missing.png"));
    ASSERT_TRUE(waitForOpen(m_model));
    ASSERT_TRUE(m_model.message().has_value());
    const QString earlier = *m_model.message();

    TestImages::writeBytes(path("out.png"), "old contents");
    m_chooser.answer = path("out.png");
    m_model.savePNG();
    EXPECT_EQ(m_model.message(), std::optional<QString>(earlier));
    const auto decoded = ImageCodec::decodeFile(path("out.png"));
    ASSERT_TRUE(std::holds_alternative<PixelImage>(decoded));
    // Compared with the generated pattern, so the old contents are gone and the failed load did
    // not disturb the photo.
    EXPECT_EQ(std::get<PixelImage>(decoded).data, TestImages::patternPixels(20, 10));
}

TEST(ImageCodecFormats, OpenDialogOffersTheTrustedPhotoFormats)
{
    const QStringList patterns = ImageCodec::openFilePatterns();
    for (const char* pattern : { "*.jpg", "*.jpeg", "*.png", "*.webp", "*.tif", "*.tiff", "*.gif", "*.jxl", "*.bmp",
             "*.ppm", "*.pgm", "*.pbm", "*.pnm", "*.tga", "*.ico" })
        EXPECT_TRUE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
    // These must stay out of the dialog. Matching is on whole entries, so "*.jp2" is not confused
    // with "*.jpg".
    for (const char* pattern : { "*.svg", "*.pdf", "*.exr", "*.jp2", "*.mat", "*.csv", "*.fits", "*.hdr" })
        EXPECT_FALSE(patterns.contains(QString::fromLatin1(pattern))) << pattern;
}

} // namespace
