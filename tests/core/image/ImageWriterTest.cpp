/*
 * Runs decoded photos and their metadata through ImageWriter::write into a temporary folder, then
 * reads the results back with exiv2, TestImages or as raw bytes. Most sources are made by
 * TestImages, given camera metadata through exiv2, and passed through ImageCodec before they are
 * written. The first tests check pixels, orientation, EXIF, IPTC and XMP in each format; the later
 * ones check refusals and failures, both the error returned and what is left in the folder.
 * SyncSeam lets two of them act at the moment the writer syncs its file, either failing the sync
 * or creating a competing file.
 */
#include "image/ImageWriter.h"
#include "SyncSeam.h"
#include "TestImages.h"
#include "image/ImageCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <map>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The orientation is an element whose value is padded with spaces. The tests expect it to read 1
// once the photo is written upright.
const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                       "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation> 8 </tiff:Orientation>"
                       "</rdf:Description></rdf:RDF></x:xmpmeta>";

class ImageWriterTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show
    // up. Sorting by name lets the result be compared with a fixed list.
    QStringList files() const { return QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // An upright photo and the metadata of the oriented file it came from.
    void SetUp() override
    {
        // Stored as 40 by 30 with orientation 8, a quarter turn, so the decoded photo is 30 wide
        // and 40 high.
        const QString source = TestImages::writePatternWithMetadata(path("source.jpg"), 40, 30, 8, xmp);
        m_photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
        m_metadata = ImageCodec::readMetadata(source);
        // Removed so that files() lists only what the test itself makes; some tests expect an
        // empty folder or a single file.
        QFile::remove(source);
    }

    QTemporaryDir m_files;
    PixelImage m_photo;
    ImageCodec::Metadata m_metadata;
};

// A camera's file: EXIF (make, model, artist, orientation 8), IPTC keywords
// and XMP, written into `path` with exiv2 as a photo library would.
void addCameraMetadata(const QString& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Read first so that writeMetadata puts back what the file already holds, such as the XMP
    // packet of a JPEG made by writePatternWithMetadata.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Kestro Test Camera";
    exif["Exif.Image.Model"] = "KT-1";
    exif["Exif.Image.Artist"] = "A. Photographer";
    // The cast stores the value as an unsigned 16-bit number, the type EXIF gives to orientation;
    // a plain 8 is an int and would be stored as another type.
    exif["Exif.Image.Orientation"] = uint16_t(8);
    Exiv2::IptcData& iptc = image->iptcData();
    iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
    iptc["Iptc.Application2.RecordVersion"] = uint16_t(4);
    Exiv2::Value::AutoPtr keyword = Exiv2::Value::create(Exiv2::string);
    for (const char* word : { "harbour", "boats" }) {
        keyword->read(word);
        // Keywords is a repeatable record: add() appends one for each word, while assigning
        // through the key would replace the first. The datum clones the value, so `keyword` can be
        // read into again for the next word.
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), keyword.get());
    }
    image->writeMetadata();
}

// Copies of all that exiv2 finds in a file, still usable after readBack has closed the image.
struct Read {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    // The XMP as raw text, shown when a check fails and searched for text that must not be
    // anywhere in it.
    std::string xmpPacket;
    bool hasIcc = false;
};

Read readBack(const QString& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return { image->exifData(), image->iptcData(), image->xmpData(), image->xmpPacket(), image->iccProfileDefined() };
}

// Gives an empty string for a missing tag, so a lost tag shows as a failed comparison and the end
// iterator is never dereferenced.
std::string valueOf(const Exiv2::ExifData& data, const char* key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    return found == data.end() ? std::string() : found->toString();
}

// Writes two sources into four formats. Both carry the same EXIF and IPTC from addCameraMetadata,
// but only the JPEG has the `xmp` packet.
TEST_F(ImageWriterTest, EveryFormatKeepsThePhotoUprightWithItsMetadata)
{
    // The width shows that the fixture's photo was turned: 40 by 30 as stored, 30 by 40 as
    // decoded. The pixel count, 1200, is the same either way.
    ASSERT_EQ(m_photo.width, 30);
    ASSERT_EQ(m_metadata.pixels, 40 * 30);
    // The same photo from a JPEG and from a TIFF, which hold IPTC differently.
    const QString jpeg = TestImages::writePatternWithMetadata(path("camera.jpg"), 40, 30, 8, xmp);
    addCameraMetadata(jpeg);
    const QString tiff = TestImages::writePattern(path("camera.tif"), 40, 30);
    // The pattern is stored as 40 by 30 and now gets orientation 8, so this source decodes to 30
    // by 40 like the JPEG.
    addCameraMetadata(tiff);
    struct Case {
        const char* name;
        bool lossless;
        bool hasIptc; // else its records are in the XMP
    };
    const Case outputs[] = { { "out.png", true, true }, { "out.jpg", false, true }, { "out.webp", false, false },
        { "out.tiff", true, true } };
    for (const QString& source : { jpeg, tiff }) {
        const PixelImage photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
        const ImageCodec::Metadata metadata = ImageCodec::readMetadata(source);
        for (const Case& test : outputs) {
            SCOPED_TRACE(QFileInfo(source).fileName().toStdString() + " to " + test.name);
            // The source's suffix keeps the outputs apart, as in "jpg-out.png" and "tif-out.png";
            // the default options would refuse a name already used.
            const QString output = path(QFileInfo(source).suffix() + "-" + test.name);
            ASSERT_EQ(ImageWriter::write(photo, metadata, output, {}), std::nullopt);
            const TestImages::Stored stored = TestImages::readStored(output);
            EXPECT_EQ(stored.pixels.width, 30);
            EXPECT_EQ(stored.pixels.height, 40);
            // Lossy compression changes the pixel values, so for JPEG and WebP only the size is
            // compared.
            if (test.lossless) {
                EXPECT_TRUE(stored.pixels.data == photo.data);
            }
            // The pixels are already turned. If the file still said 8, a viewer would turn the
            // photo a second time.
            EXPECT_EQ(stored.orientation, 1);
            EXPECT_TRUE(stored.icc.contains("sRGB"));

            const Read read = readBack(output);
            EXPECT_EQ(valueOf(read.exif, "Exif.Image.Make"), "Kestro Test Camera");
            EXPECT_EQ(valueOf(read.exif, "Exif.Image.Model"), "KT-1");
            EXPECT_EQ(valueOf(read.exif, "Exif.Image.Artist"), "A. Photographer");
            EXPECT_EQ(valueOf(read.exif, "Exif.Image.Orientation"), "1");
            EXPECT_TRUE(read.hasIcc);
            if (source == jpeg) {
                // The photo's XMP, upright too.
                const auto orientation = read.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
                EXPECT_TRUE(orientation != read.xmp.end() && orientation->toString() == "1") << read.xmpPacket;
            }
            std::vector<std::string> keywords;
            if (test.hasIptc) {
                // Each keyword is a record of its own and findKey returns only the first, so all
                // the records are walked.
                for (const Exiv2::Iptcdatum& datum : read.iptc) {
                    if (datum.key() == "Iptc.Application2.Keywords")
                        keywords.push_back(datum.toString());
                }
                const auto version = read.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.RecordVersion"));
                EXPECT_TRUE(version != read.iptc.end() && version->toString() == "4");
            } else {
                // Without IPTC the keywords are expected in dc:subject, one property with several
                // values, in the order of the original records.
                const auto subject = read.xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
                for (long i = 0; subject != read.xmp.end() && i < subject->count(); ++i)
                    keywords.push_back(subject->toString(i));
            }
            EXPECT_EQ(keywords, std::vector<std::string>({ "harbour", "boats" }));
        }
    }
}

// A TIFF gets the photo's EXIF even without IPTC beside it, each tag once
// (the TIFF's own layout tags are not repeated from the photo's), and never
// the photo's thumbnail, which described the old file.
TEST_F(ImageWriterTest, TiffKeepsTheExifOnceWithoutTheThumbnail)
{
    const QString source = TestImages::writePattern(path("camera.jpg"), 40, 30);
    {
        // The block closes exiv2's image before the file is read again below.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Kestro Test Camera";
        // Deliberately not the photo's size. Copied into the TIFF, these would contradict its own
        // 40 by 30 or stand beside it as a second entry.
        exif["Exif.Image.ImageWidth"] = uint32_t(999);
        exif["Exif.Image.ImageLength"] = uint32_t(777);
        const QByteArray thumbnail = TestImages::readAll(TestImages::writePattern(path("thumbnail.jpg"), 8, 6));
        // Puts the thumbnail into the EXIF's second directory, which exiv2 calls "Thumbnail"; the
        // loop at the end looks for that group name.
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), long(thumbnail.size()));
        image->writeMetadata();
    }
    const ImageCodec::Metadata metadata = ImageCodec::readMetadata(source);
    // Both conditions define the case: EXIF to carry over and no IPTC beside it.
    ASSERT_TRUE(metadata.iptc.isEmpty());
    ASSERT_FALSE(metadata.exif.isEmpty());
    const PixelImage photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
    ASSERT_EQ(ImageWriter::write(photo, metadata, path("out.tif"), {}), std::nullopt);

    const Read read = readBack(path("out.tif"));
    EXPECT_EQ(valueOf(read.exif, "Exif.Image.Make"), "Kestro Test Camera");
    // The source has no orientation set, so width and height aren't swapped and the size stays 40
    // by 30.
    EXPECT_EQ(valueOf(read.exif, "Exif.Image.ImageWidth"), "40");
    EXPECT_EQ(valueOf(read.exif, "Exif.Image.ImageLength"), "30");
    std::map<std::string, int> seen;
    for (const Exiv2::Exifdatum& datum : read.exif) {
        EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
        // The count starts at zero, so a key's first appearance gives 1 and passes, and a repeat
        // gives 2 and fails.
        EXPECT_EQ(++seen[datum.key()], 1) << datum.key();
    }
}

// A camera's EXIF that names a tag twice in its first directory: the TIFF
// holds it once, with the first value, as readers of the photo took it.
TEST_F(ImageWriterTest, TiffWritesATagThePhotoRepeatsOnce)
{
    // Builds the EXIF by hand because its numbers must be little-endian, as its "II" mark says,
    // whatever the machine's own order: 42 becomes the bytes 2a 00.
    const auto little16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const auto little32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // Two Make entries of type ASCII, each four bytes held in the entry itself.
    const QByteArray exif = QByteArray("Exif\0\0II", 8) + little16(42) + little32(8) + little16(2) + little16(0x010f)
        + little16(2) + little32(4) + QByteArray("One", 4) + little16(0x010f) + little16(2) + little32(4)
        + QByteArray("Two", 4) + little32(0);
    // Its APP1 segment right after the JPEG's start marker.
    const QByteArray jpeg = TestImages::readAll(TestImages::writePattern(path("plain.jpg"), 40, 30));
    // A JPEG segment's length counts its own two bytes. The EXIF has 6 bytes of prefix, 8 of
    // header, 2 for the entry count, two entries of 12 and 4 for the next directory's offset: 44
    // in all, so the length is 46, written below with the high byte first as 00 2e.
    const qsizetype length = exif.size() + 2;
    const QString source = TestImages::writeBytes(path("camera.jpg"),
        jpeg.left(2) + QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif + jpeg.mid(2));
    const ImageCodec::Metadata metadata = ImageCodec::readMetadata(source);
    // The bytes come through unchanged, with the prefix and both Make entries, so dropping the
    // repeat is left to the writer.
    ASSERT_EQ(metadata.exif, exif);
    const PixelImage photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
    ASSERT_EQ(ImageWriter::write(photo, metadata, path("out.tif"), {}), std::nullopt);

    std::vector<std::string> makes;
    // The loop binds to a member of the temporary that readBack returns, which keeps the whole
    // Read alive until the loop ends.
    for (const Exiv2::Exifdatum& datum : readBack(path("out.tif")).exif) {
        if (datum.key() == "Exif.Image.Make")
            makes.push_back(datum.toString());
    }
    EXPECT_EQ(makes, std::vector<std::string> { "One" });
}

// PNG's chunks as (type, data), in file order.
std::vector<std::pair<QByteArray, QByteArray>> pngChunks(const QByteArray& png)
{
    std::vector<std::pair<QByteArray, QByteArray>> chunks;
    // Starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and a
    // 4-byte checksum, so 12 bytes must remain before its length and type can be read. A header
    // chunk with 13 bytes of data, at 8, puts the next one at 8 + 12 + 13 = 33.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* bytes = reinterpret_cast<const uchar*>(png.constData() + at);
        // The length is big-endian. The top byte is widened before the shift, so with a 64-bit
        // qsizetype a large length can't turn negative and move `at` backwards.
        const qsizetype length = qsizetype(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        chunks.emplace_back(png.mid(at + 4, 4), png.mid(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

// A PNG carries its EXIF once and its XMP in the standard iTXt chunk, both
// before the image data, and its IPTC comes back when it is read again: a
// photo can go through Kestro twice and keep everything.
TEST_F(ImageWriterTest, PngKeepsItsMetadataWhereReadersLookAndReadsItBack)
{
    const QString camera = TestImages::writePatternWithMetadata(path("camera.jpg"), 40, 30, 8, xmp);
    addCameraMetadata(camera);
    const PixelImage photo = std::get<PixelImage>(ImageCodec::decodeFile(camera));
    ASSERT_EQ(ImageWriter::write(photo, ImageCodec::readMetadata(camera), path("first.png"), {}), std::nullopt);

    const auto chunks = pngChunks(TestImages::readAll(path("first.png")));
    int exif = 0, xmpChunks = 0;
    bool imageData = false;
    for (const auto& [type, data] : chunks) {
        SCOPED_TRACE(type.toStdString());
        // Set before the checks and never cleared, so any EXIF or XMP chunk after the first IDAT
        // fails.
        imageData = imageData || type == "IDAT";
        if (type == "eXIf") {
            ++exif;
            EXPECT_FALSE(imageData);
        }
        // The keyword is 17 characters and the 18th byte is the NUL that ends it. Chunks of every
        // type are tested for it, so XMP stored in another kind of text chunk is caught by the
        // type check below.
        if (data.startsWith(QByteArray("XML:com.adobe.xmp\0", 18))) {
            ++xmpChunks;
            EXPECT_EQ(type, "iTXt");
            EXPECT_FALSE(imageData);
            // XMP may hold a simple property as an attribute or as an element, and either form is
            // accepted. The source said " 8 ".
            EXPECT_TRUE(data.contains("tiff:Orientation=\"1\"") || data.contains("<tiff:Orientation>1<"))
                << data.toStdString();
        }
    }
    EXPECT_EQ(exif, 1);
    EXPECT_EQ(xmpChunks, 1);

    // The second pass, from Kestro's own PNG.
    const ImageCodec::Metadata again = ImageCodec::readMetadata(path("first.png"));
    EXPECT_FALSE(again.iptc.isEmpty());
    EXPECT_TRUE(again.xmp.contains("tiff:Orientation"));
    for (const char* name : { "second.jpg", "second.png", "second.tif" }) {
        SCOPED_TRACE(name);
        // The pixels are still those decoded from the camera's JPEG; only the metadata has been
        // through the PNG. A keyword missing here was therefore lost in writing or reading
        // first.png, or in this second write.
        ASSERT_EQ(ImageWriter::write(photo, again, path(name), {}), std::nullopt);
        const Read read = readBack(path(name));
        EXPECT_EQ(valueOf(read.exif, "Exif.Image.Make"), "Kestro Test Camera");
        std::vector<std::string> keywords;
        for (const Exiv2::Iptcdatum& datum : read.iptc) {
            if (datum.key() == "Iptc.Application2.Keywords")
                keywords.push_back(datum.toString());
        }
        EXPECT_EQ(keywords, std::vector<std::string>({ "harbour", "boats" }));
    }

    // A PNG whose IPTC another program wrote.
    const QString other = TestImages::writePattern(path("other.png"), 40, 30);
    // PNG has no IPTC chunk of its own. exiv2 keeps the records in a text chunk as a raw profile,
    // and readMetadata has to find them there.
    addCameraMetadata(other);
    EXPECT_FALSE(ImageCodec::readMetadata(other).iptc.isEmpty());
}

// WebP has no IPTC: its records join the XMP, but never in place of what the
// XMP itself says.
TEST_F(ImageWriterTest, WebPMergesTheIptcWithoutOverwritingTheXmp)
{
    const QByteArray described = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt>"
                                 "<rdf:li xml:lang=\"x-default\">Boats at dawn</rdf:li></rdf:Alt></dc:description>"
                                 "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const QString source = TestImages::writePatternWithMetadata(path("camera.jpg"), 40, 30, 1, described);
    addCameraMetadata(source);
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        // An IPTC caption corresponds to dc:description, which the XMP already fills with "Boats
        // at dawn", so the two compete for one property. The keywords from addCameraMetadata have
        // no counterpart in this XMP and can simply join it.
        image->iptcData()["Iptc.Application2.Caption"] = "An older caption";
        image->writeMetadata();
    }
    const ImageCodec::Metadata metadata = ImageCodec::readMetadata(source);
    // Makes sure the XMP survived both exiv2 passes; without it there would be no conflict to
    // test.
    ASSERT_TRUE(metadata.xmp.contains("Boats at dawn"));
    const PixelImage photo = std::get<PixelImage>(ImageCodec::decodeFile(source));
    ASSERT_EQ(ImageWriter::write(photo, metadata, path("out.webp"), {}), std::nullopt);

    const Read read = readBack(path("out.webp"));
    const auto description = read.xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
    ASSERT_TRUE(description != read.xmp.end()) << read.xmpPacket;
    EXPECT_NE(description->toString().find("Boats at dawn"), std::string::npos) << read.xmpPacket;
    // Searches the whole packet, so the old caption fails the test even under another property or
    // language.
    EXPECT_EQ(read.xmpPacket.find("An older caption"), std::string::npos) << read.xmpPacket;
    const auto subject = read.xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_TRUE(subject != read.xmp.end()) << read.xmpPacket;
    // "harbour" and "boats", which can only have come from the IPTC records.
    EXPECT_EQ(subject->count(), 2);
}

// Photo and metadata are the same for both files, so the difference in size comes from the quality
// alone, 20 against 98.
TEST_F(ImageWriterTest, QualityChoosesTheJpegSize)
{
    ASSERT_EQ(ImageWriter::write(m_photo, m_metadata, path("low.jpg"), { 20, false }), std::nullopt);
    ASSERT_EQ(ImageWriter::write(m_photo, m_metadata, path("high.jpg"), { 98, false }), std::nullopt);
    EXPECT_LT(QFile(path("low.jpg")).size(), QFile(path("high.jpg")).size());
}

// Writes to one name twice, first with the default options, which refuse, then with overwriting
// on.
TEST_F(ImageWriterTest, AnExistingFileStaysUnlessOverwriteIsAsked)
{
    TestImages::writeBytes(path("out.png"), "mine");
    // Readable by the owner alone, so that the check after overwriting can tell whether the new
    // file took over these permissions or got wider ones.
    QFile(path("out.png")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const std::optional<ImageWriter::WriteError> refused = ImageWriter::write(m_photo, m_metadata, path("out.png"), {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ImageWriter::WriteError::Exists);
    EXPECT_EQ(refused->message, path("out.png") + " already exists.");
    // The refusal must leave the old content whole, not emptied or partly replaced.
    EXPECT_EQ(TestImages::readAll(path("out.png")), QByteArray("mine"));

    EXPECT_EQ(ImageWriter::write(m_photo, m_metadata, path("out.png"), { 92, true }), std::nullopt);
    EXPECT_EQ(TestImages::readStored(path("out.png")).pixels.width, 30);
    // The replaced file keeps who may read it.
    EXPECT_EQ(QFile(path("out.png")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // The exact list also shows that no temporary file stays beside the result.
    EXPECT_EQ(files(), QStringList({ "out.png" }));
}

// Tries an unsupported extension, a missing folder and an image without pixels, and expects an
// empty folder at the end.
TEST_F(ImageWriterTest, FailuresNameTheFileAndLeaveNothing)
{
    // Gives the error's message, or an empty string if the write succeeded, which then fails the
    // comparison with the expected text.
    const auto failure = [&](const QString& target) {
        const std::optional<ImageWriter::WriteError> error = ImageWriter::write(m_photo, m_metadata, target, {});
        return error ? error->message : QString();
    };
    EXPECT_EQ(failure(path("out.gif")),
        "Can't write " + path("out.gif") + ": the name must end in .png, .jpg, .webp or .tif.");
    // The message names the folder, not the photo: it is the folder in which no file could be
    // created.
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
    // Set up after kept.png has its content. From here on, a sync of a file under the test's
    // folder fails with EIO, whose system text ends the expected message.
    const SyncSeam::Scope failing(SyncSeam::failingUnder(m_files.path(), EIO));
    for (const char* name : { "out.png", "kept.png" }) {
        SCOPED_TRACE(name);
        // Overwriting is on so that kept.png isn't refused for existing and the write gets as far
        // as the sync.
        const std::optional<ImageWriter::WriteError> error
            = ImageWriter::write(m_photo, m_metadata, path(name), { 92, true });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ImageWriter::WriteError::WriteFailed);
        EXPECT_EQ(error->message, "Couldn't write " + path(name) + ": Input/output error.");
        // Holds after both passes: out.png never appears, and no temporary file stays beside
        // kept.png.
        EXPECT_EQ(files(), QStringList({ "kept.png" }));
        EXPECT_EQ(TestImages::readAll(path("kept.png")), QByteArray("mine"));
    }
}

// A full disk is named as such in every format, whether the saver writes the
// file itself or the metadata is added to it in memory first: a batch stops
// on it rather than failing every photo that follows.
TEST_F(ImageWriterTest, AFullDiskIsNamedInEveryFormat)
{
    const QString small = path("small");
    ASSERT_TRUE(QDir().mkpath(small));
    // A small filesystem of its own; mounting one needs root.
    if (::geteuid() != 0
        || std::system(("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null").toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "can't mount a small filesystem here";
    // A failed ASSERT returns from the test at once, so unmounting is left to a destructor, which
    // runs on every way out. The fixture, and with it the temporary folder, goes later, when
    // nothing is mounted inside it any more.
    struct Unmount {
        QString folder;
        ~Unmount()
        {
            [[maybe_unused]] const int status = std::system(("umount '" + folder + "'").toLocal8Bit().constData());
        }
    } unmount { small };
    // Filled to the last byte: a new file can still be made, not written.
    {
        // Unbuffered, so each write reports what the disk took; with a buffer, a write could
        // succeed before the disk was asked. The surrounding block closes the file, since an open
        // one would keep the filesystem busy and stop the unmount.
        QFile filler(small + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Whole blocks go in until one doesn't fit completely, then single bytes take up what is
        // left.
        while (filler.write(block) == block.size()) { }
        while (filler.write(block.left(1)) == 1) { }
    }
    const PixelImage photo(300, 200, TestImages::patternPixels(300, 200));
    const ImageCodec::Metadata none;
    for (const char* name : { "out.png", "out.jpg", "out.webp", "out.tif" }) {
        // The cast gives both pointers the same type, which a braced list in a range-for needs:
        // `none` is const and m_metadata isn't.
        for (const ImageCodec::Metadata* metadata : { &none, static_cast<const ImageCodec::Metadata*>(&m_metadata) }) {
            SCOPED_TRACE(std::string(name) + (metadata == &none ? " without metadata" : " with metadata"));
            const QString target = small + "/" + name;
            const std::optional<ImageWriter::WriteError> error = ImageWriter::write(photo, *metadata, target, {});
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, ImageWriter::WriteError::WriteFailed);
            // The system's error number comes with the message, so a caller can recognise a full
            // disk without parsing text.
            EXPECT_EQ(error->systemError, ENOSPC);
            EXPECT_EQ(error->message.toStdString(),
                ("Couldn't write " + target + ": No space left on device.").toStdString());
            // Only the filler remains, so a failed write leaves no partial or empty file, hidden
            // ones included.
            EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList({ "filler" }));
        }
    }
}

// A file that another program creates under the name while the photo is being
// written stays, without overwrite: the check before writing is not the last.
TEST_F(ImageWriterTest, AFileCreatedMeanwhileStaysUnlessOverwriteIsAsked)
{
    const QString target = path("out.png");
    // Runs when the writer syncs its file, after its first look at the target and before the
    // finished photo takes the name. The real sync follows, so the write goes on normally and
    // meets the new file only at its last step.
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

    // The hook is still in place, so "theirs" is written again during this write, and with
    // overwriting on the photo replaces it.
    EXPECT_EQ(ImageWriter::write(m_photo, m_metadata, target, { 92, true }), std::nullopt);
    EXPECT_EQ(TestImages::readStored(target).pixels.width, 30);
    EXPECT_EQ(files(), QStringList({ "out.png" }));
}

} // namespace
