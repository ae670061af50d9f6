#include "image/ImageWriter.h"
#include "SyncSeam.h"
#include "TestImages.h"
#include "image/ImageCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                       "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation> 8 </tiff:Orientation>"
                       "</rdf:Description></rdf:RDF></x:xmpmeta>";

class ImageWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }
    QStringList files() const { return QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // An upright photo and the metadata of the oriented file it came from.
    void SetUp() override
    {
        const QString source = TestImages::writePatternWithMetadata(path("source.jpg"), 40, 30, 8, xmp);
        m_photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
        m_metadata = ImageCodec::readMetadata(source);
        QFile::remove(source);
    }

    QTemporaryDir m_files;
    PixelImage m_photo;
    ImageCodec::Metadata m_metadata;
};

TEST_F(ImageWriterTest, EveryFormatKeepsThePhotoUprightWithItsMetadata)
{
    ASSERT_EQ(m_photo.width, 30);
    ASSERT_EQ(m_metadata.pixels, 40 * 30);
    struct Case {
        const char* name;
        bool lossless;
        bool keepsExif;
    };
    for (const Case& test : { Case { "out.png", true, true }, Case { "out.jpg", false, true },
             Case { "out.webp", false, true }, Case { "out.tiff", true, false } }) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(ImageWriter::write(m_photo, m_metadata, path(test.name), {}), std::nullopt);
        const TestImages::Stored stored = TestImages::readStored(path(test.name));
        EXPECT_EQ(stored.pixels.width, 30);
        EXPECT_EQ(stored.pixels.height, 40);
        if (test.lossless) {
            EXPECT_TRUE(stored.pixels.data == m_photo.data);
        }
        EXPECT_EQ(stored.orientation, 1);
        EXPECT_EQ(stored.exif.contains("Kestro Test Camera"), test.keepsExif);
        EXPECT_TRUE(stored.xmp.contains("<tiff:Orientation>1</tiff:Orientation>")) << stored.xmp.toStdString();
        EXPECT_TRUE(stored.icc.contains("sRGB"));
    }
    EXPECT_EQ(files(), QStringList({ "out.jpg", "out.png", "out.tiff", "out.webp" }));
}

TEST_F(ImageWriterTest, QualityChoosesTheJpegSize)
{
    ASSERT_EQ(ImageWriter::write(m_photo, m_metadata, path("low.jpg"), { 20, false }), std::nullopt);
    ASSERT_EQ(ImageWriter::write(m_photo, m_metadata, path("high.jpg"), { 98, false }), std::nullopt);
    EXPECT_LT(QFile(path("low.jpg")).size(), QFile(path("high.jpg")).size());
}

TEST_F(ImageWriterTest, AnExistingFileStaysUnlessOverwriteIsAsked)
{
    TestImages::writeBytes(path("out.png"), "mine");
    QFile(path("out.png")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const std::optional<ImageWriter::WriteError> refused = ImageWriter::write(m_photo, m_metadata, path("out.png"), {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ImageWriter::WriteError::Exists);
    EXPECT_EQ(refused->message, path("out.png") + " already exists.");
    EXPECT_EQ(TestImages::readAll(path("out.png")), QByteArray("mine"));

    EXPECT_EQ(ImageWriter::write(m_photo, m_metadata, path("out.png"), { 92, true }), std::nullopt);
    EXPECT_EQ(TestImages::readStored(path("out.png")).pixels.width, 30);
    // The replaced file keeps who may read it.
    EXPECT_EQ(QFile(path("out.png")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(files(), QStringList({ "out.png" }));
}

TEST_F(ImageWriterTest, FailuresNameTheFileAndLeaveNothing)
{
    const auto failure = [&](const QString& target) {
        const std::optional<ImageWriter::WriteError> error = ImageWriter::write(m_photo, m_metadata, target, {});
        return error ? error->message : QString();
    };
    EXPECT_EQ(failure(path("out.gif")),
        "Can't write " + path("out.gif") + ": the name must end in .png, .jpg, .webp or .tif.");
    EXPECT_EQ(failure(path("missing/out.png")),
        "Couldn't create a file in " + path("missing") + ": No such file or directory.");
    EXPECT_EQ(ImageWriter::write(PixelImage(), m_metadata, path("empty.png"), {})->kind,
        ImageWriter::WriteError::WriteFailed);
    EXPECT_TRUE(files().isEmpty());
}

// A file is synced before it is renamed into place: a sync that fails (the
// disk full or failing at the last moment) fails the write, and nothing of it
// is left, an existing file included.
TEST_F(ImageWriterTest, AFailedSyncFailsTheWriteAndLeavesNothing)
{
    TestImages::writeBytes(path("kept.png"), "mine");
    const SyncSeam::Scope failing(SyncSeam::failingUnder(m_files.path(), EIO));
    for (const char* name : { "out.png", "kept.png" }) {
        SCOPED_TRACE(name);
        const std::optional<ImageWriter::WriteError> error
            = ImageWriter::write(m_photo, m_metadata, path(name), { 92, true });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ImageWriter::WriteError::WriteFailed);
        EXPECT_EQ(error->message, "Couldn't write " + path(name) + ": Input/output error.");
        EXPECT_EQ(files(), QStringList({ "kept.png" }));
        EXPECT_EQ(TestImages::readAll(path("kept.png")), QByteArray("mine"));
    }
}

// A file that another program creates under the name while the photo is being
// written stays, without overwrite: the check before writing is not the last.
TEST_F(ImageWriterTest, AFileCreatedMeanwhileStaysUnlessOverwriteIsAsked)
{
    const QString target = path("out.png");
    const SyncSeam::Scope creating([&](int descriptor) {
        TestImages::writeBytes(target, "theirs");
        return SyncSeam::systemSync(descriptor);
    });
    const std::optional<ImageWriter::WriteError> refused = ImageWriter::write(m_photo, m_metadata, target, {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ImageWriter::WriteError::Exists);
    EXPECT_EQ(refused->message, target + " already exists.");
    EXPECT_EQ(TestImages::readAll(target), QByteArray("theirs"));
    EXPECT_EQ(files(), QStringList({ "out.png" }));

    EXPECT_EQ(ImageWriter::write(m_photo, m_metadata, target, { 92, true }), std::nullopt);
    EXPECT_EQ(TestImages::readStored(target).pixels.width, 30);
    EXPECT_EQ(files(), QStringList({ "out.png" }));
}

} // namespace
