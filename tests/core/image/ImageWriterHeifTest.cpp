// The XMP of HEIC and AVIF photos as libheif's own API stores it (a "mime"
// block of the primary image), carried into every format we write.

#include "HeifFiles.h"
#include "TestImages.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <string>
#include <variant>
#include <vector>

namespace {

// What a photo library records: a rating, a colour label, a caption and keywords.
const QByteArray described = "<?xpacket begin='\xef\xbb\xbf' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                             "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                             "xmp:Rating='4' xmp:Label='Red'>"
                             "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Boats at dawn</rdf:li></rdf:Alt>"
                             "</dc:description><dc:subject><rdf:Bag><rdf:li>harbour</rdf:li><rdf:li>boats</rdf:li>"
                             "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
                             "<?xpacket end='w'?>";

// Every test gets a fixture of its own, so its files live in a fresh temporary folder that is
// deleted with the fixture.
class ImageWriterHeifTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
};

// What readBack finds in a written file. A property the file lacks is an empty string, or no
// keywords, rather than an error.
struct Described {
    std::string rating, label, description;
    std::vector<std::string> keywords;
};

// Opens the file with exiv2 directly, not through ImageCodec::readMetadata, so the outputs are
// checked apart from the code that supplied their metadata. `xmp` refers into `image`, which has
// to stay open until the values are copied out.
Described readBack(const QString& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const Exiv2::XmpData& xmp = image->xmpData();
    const auto text = [&xmp](const char* key) {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        return found == xmp.end() ? std::string() : found->toString();
    };
    Described read { text("Xmp.xmp.Rating"), text("Xmp.xmp.Label"), text("Xmp.dc.description"), {} };
    const auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    // The end check comes before subject is used, so a file without dc:subject gives no keywords.
    for (long i = 0; subject != xmp.end() && i < subject->count(); ++i)
        read.keywords.push_back(subject->toString(i));
    return read;
}

const char* const outputs[] = { "out.png", "out.jpg", "out.webp", "out.tiff" };

// Takes each source through decodeFile, readMetadata and write, then compares what exiv2 finds in
// each output with the values in `described`.
TEST_F(ImageWriterHeifTest, EveryFormatKeepsTheXmpOfAHeicOrAvif)
{
    struct Source {
        const char* name;
        HeifFiles::Codec codec;
    };
    for (const Source& source :
        { Source { "photo.heic", HeifFiles::Codec::Hevc }, Source { "photo.avif", HeifFiles::Codec::Av1 } }) {
        const QString file = HeifFiles::write(path(source.name), 40, 30, source.codec, { HeifFiles::xmp(described) });
        ASSERT_FALSE(file.isEmpty());
        const auto decoded = ImageCodec::decodeFile(file);
        ASSERT_TRUE(std::holds_alternative<PixelImage>(decoded)) << source.name;
        // A reference into `decoded`, which must outlive the loop over the outputs.
        const PixelImage& photo = std::get<PixelImage>(decoded);
        const ImageCodec::Metadata metadata = ImageCodec::readMetadata(file);
        EXPECT_EQ(metadata.pixels, 40 * 30);
        for (const char* output : outputs) {
            SCOPED_TRACE(std::string(source.name) + " to " + output);
            // Both sources have the base name "photo", so the suffix goes into the name:
            // photo.heic gives "photo-heic-out.png" and photo.avif "photo-avif-out.png". Without
            // it the second source would meet the first one's files, and the default options don't
            // overwrite.
            const QString written = path(QFileInfo(file).baseName() + "-" + QFileInfo(file).suffix() + "-" + output);
            ASSERT_EQ(ImageWriter::write(photo, metadata, written, {}), std::nullopt);
            const Described read = readBack(written);
            EXPECT_EQ(read.rating, "4");
            EXPECT_EQ(read.label, "Red");
            // exiv2 puts the language in front of the text of a language alternative, so the
            // caption is searched for rather than compared whole.
            EXPECT_NE(read.description.find("Boats at dawn"), std::string::npos) << read.description;
            EXPECT_EQ(read.keywords, std::vector<std::string>({ "harbour", "boats" }));
        }
    }
}

// A block that isn't the photo's XMP is left out, and never keeps the photo
// from opening or from being written; an XMP block after it is still found.
TEST_F(ImageWriterHeifTest, ABlockThatIsNoXmpIsIgnored)
{
    // Rating, label and caption are all in this part, but its elements are never closed. It isn't
    // well-formed XML, though a plain search would still find the caption.
    const QByteArray cutShort = described.left(described.indexOf("<dc:subject>"));
    struct Case {
        const char* name;
        QList<HeifFiles::Block> blocks;
        // Whether the caption must be in the metadata read from the HEIC and the rating in every
        // output.
        bool keepsXmp;
    };
    // The "another content type" case holds the complete, valid packet, so nothing but its type
    // can rule it out. The last two cases put a block to be skipped in front of the real one, so
    // stopping at the first block would fail them.
    const Case cases[] = {
        { "garbage", { HeifFiles::xmp(QByteArray(300, '\x9c')) }, false },
        { "cut short", { HeifFiles::xmp(cutShort) }, false },
        { "not xml", { HeifFiles::xmp("Rating: 4, Label: Red") }, false },
        { "another content type", { { "mime", "text/plain", described } }, false },
        { "empty", { HeifFiles::xmp(QByteArray(1, '\0')) }, false },
        { "garbage, then xmp", { HeifFiles::xmp(cutShort), HeifFiles::xmp(described) }, true },
        { "another type, then xmp", { { "mime", "text/plain", "notes" }, HeifFiles::xmp(described) }, true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString file = HeifFiles::write(path("photo.heic"), 40, 30, HeifFiles::Codec::Hevc, test.blocks);
        ASSERT_FALSE(file.isEmpty());
        const auto decoded = ImageCodec::decodeFile(file);
        ASSERT_TRUE(std::holds_alternative<PixelImage>(decoded));
        const ImageCodec::Metadata metadata = ImageCodec::readMetadata(file);
        EXPECT_EQ(metadata.pixels, 40 * 30);
        EXPECT_EQ(metadata.xmp.contains("Boats at dawn"), test.keepsXmp) << metadata.xmp.toStdString();
        for (const char* output : outputs) {
            SCOPED_TRACE(output);
            const QString written = path(output);
            // The output names are the same for every case, so overwriting is on; otherwise the
            // second case would be refused.
            ASSERT_EQ(ImageWriter::write(std::get<PixelImage>(decoded), metadata, written, { 92, true }), std::nullopt);
            EXPECT_EQ(readBack(written).rating, test.keepsXmp ? "4" : "");
        }
    }
}

} // namespace
