/*
 * Builds picture files in a temporary folder, some intact, some damaged, some with forged headers,
 * and checks that decoding them from a path and from memory gives the expected pixels or the
 * expected error. The PNG helpers build on one another: one finds a chunk by walking the length
 * fields, others change or drop it, and another recomputes its checksum so that a decoder gets
 * past the CRC and meets the changed value itself. Where repeated decodes must agree, each result
 * is first turned into a short text, so a photo and an error compare alike. The tests for hostile
 * sizes also bound peak memory or elapsed time.
 */
#include "ImageCodec.h"
#include "TestImages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/resource.h>

namespace {

using ImageCodec::DecodeError;

// The verdict of one decode: the photo's size, or the error.
std::string verdict(const ImageCodec::DecodeResult& result)
{
    if (const auto* photo = std::get_if<PixelImage>(&result))
        return std::to_string(photo->width) + " x " + std::to_string(photo->height);
    switch (std::get<DecodeError>(result)) {
    case DecodeError::NoSource:
        return "no source";
    case DecodeError::NoProperties:
        return "no properties";
    case DecodeError::Undecodable:
        return "undecodable";
    }
    // Reached only by a value outside the three enumerators above, since each of them returns from
    // the switch.
    return "?";
}

// Overwrites four bytes that must already exist, most significant first: the shifts run 24, 16, 8,
// 0, so 0x01020304 is stored as 01 02 03 04. PNG stores its lengths and CRCs this way.
void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(uchar(value >> (24 - 8 * i)));
}

// The inverse of putBigEndian(). The cast to uchar matters where char is signed: a byte such as
// 0xff would otherwise widen to -1 and set all the higher bits of the result.
quint32 bigEndianAt(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uchar(bytes[at + i]);
    return value;
}

// Where a PNG chunk of `type` starts (its length field), or -1.
qsizetype pngChunk(const QByteArray& png, const char* type)
{
    // The walk starts behind the 8-byte signature. A chunk takes 12 bytes besides its data (length
    // 4, type 4, CRC 4), hence the step of 12 plus the length; the condition keeps the length and
    // type reads inside the file even when it ends early.
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qsizetype(bigEndianAt(png, at))) {
        if (png.mid(at + 4, 4) == type)
            return at;
    }
    return -1;
}

// Rewrites the CRC of the chunk at `at` to match its type and data.
void fixPngCrc(QByteArray& png, qsizetype at)
{
    // The CRC covers the type and the data but not the length field, so the sum starts at `at + 4`
    // and runs for 4 + length bytes. It is stored right behind the data, at `at + 8 + length`.
    const qsizetype length = qsizetype(bigEndianAt(png, at));
    putBigEndian(png, at + 8 + length, TestImages::crc32(png.mid(at + 4, 4 + length)));
}

// One IHDR byte changed (offset within the chunk's data), its CRC kept valid.
QByteArray withIhdrByte(QByteArray png, int offset, char value)
{
    // The array is passed by value, so the caller's file stays intact. It must contain an IHDR
    // chunk, whose data begins 8 bytes in, behind length and type.
    const qsizetype ihdr = pngChunk(png, "IHDR");
    png[ihdr + 8 + offset] = value;
    fixPngCrc(png, ihdr);
    return png;
}

// Copies the signature and then whole chunks, CRC included, so what remains needs no new
// checksums. All chunks of the type go, not just the first, as image data may be split over
// several.
QByteArray withoutChunks(const QByteArray& png, const char* type)
{
    QByteArray out = png.left(8);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype next = at + 12 + qsizetype(bigEndianAt(png, at));
        if (png.mid(at + 4, 4) != type)
            out += png.mid(at, next - at);
        at = next;
    }
    return out;
}

class ImageCodecTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_files.filePath(name); }

    // Each test gets a fresh fixture and so its own folder, which is deleted with it; file names
    // can repeat between tests.
    QTemporaryDir m_files;
};

TEST_F(ImageCodecTest, LimitsCapTheLongestSideAndBudgetThePixels)
{
    struct Case {
        const char* name;
        int width, height;
        ImageCodec::DecodeLimits limits;
        qint64 expectedWidth, expectedHeight; // 0: refused as undecodable
    };
    // The short side is scaled by the same factor as the long one and rounded: 40 * 3072 / 3200 =
    // 38.4 gives 38, and 40 * 1000 / 3200 = 12.5 gives 13. A cap of 0 means no cap. The last two
    // rows sit on either side of the budget: 3200 * 40 = 128000 pixels open with a budget of
    // 128000 and are refused with 127999.
    const Case cases[] = {
        { "landscape shrinks to the editor's cap", 3200, 40, {}, 3072, 38 },
        { "portrait shrinks to the editor's cap", 40, 3200, {}, 38, 3072 },
        { "no cap keeps the stored size", 3200, 40, { 0, ImageCodec::editorPixelBudget }, 3200, 40 },
        { "a smaller cap", 40, 3200, { 1000, ImageCodec::editorPixelBudget }, 13, 1000 },
        { "never enlarged", 300, 200, { 1000, ImageCodec::editorPixelBudget }, 300, 200 },
        { "exactly the budget opens", 3200, 40, { 0, 3200 * 40 }, 3200, 40 },
        { "one pixel over the budget is refused", 3200, 40, { 0, 3200 * 40 - 1 }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writePattern(path(QStringLiteral("%1x%2.png").arg(c.width).arg(c.height)),
            c.width, c.height);
        // Both ways in must apply the limits alike, so each case runs on the file and then on the
        // same bytes in memory.
        for (bool fromData : { false, true }) {
            SCOPED_TRACE(fromData ? "from data" : "from file");
            const ImageCodec::DecodeResult result = fromData
                ? ImageCodec::decodeData(TestImages::readAll(file), c.limits)
                : ImageCodec::decodeFile(file, c.limits);
            if (c.expectedWidth == 0) {
                ASSERT_TRUE(std::holds_alternative<ImageCodec::DecodeError>(result));
                EXPECT_EQ(std::get<ImageCodec::DecodeError>(result), ImageCodec::DecodeError::Undecodable);
                continue;
            }
            ASSERT_TRUE(std::holds_alternative<PixelImage>(result));
            const PixelImage& photo = std::get<PixelImage>(result);
            ASSERT_EQ(photo.width, c.expectedWidth);
            ASSERT_EQ(photo.height, c.expectedHeight);
            ASSERT_EQ(photo.data.size(), photo.width * photo.height * 4);
            // An unchanged width means that nothing was resampled, so the pixels must match the
            // pattern exactly. Shrunk photos are checked for their size alone, since their values
            // depend on the scaler.
            if (photo.width == c.width) {
                EXPECT_EQ(photo.data, TestImages::patternPixels(c.width, c.height));
            }
        }
    }
}

// A 35-byte GIF whose screen and only frame declare width × height pixels.
QByteArray tinyGif(quint16 width, quint16 height)
{
    // The parts add up to the 35 bytes: 6 for the signature, 4 for the screen size, 9 for flags
    // and colours, 1 for the comma, 8 for the frame's place and size, and 7 for the rest.
    QByteArray gif("GIF89a");
    // GIF stores its numbers low byte first, unlike PNG and JPEG.
    const auto put16 = [&gif](quint16 value) {
        gif += char(value & 0xff);
        gif += char(value >> 8);
    };
    put16(width);
    put16(height);
    // The explicit length is needed because the literal contains zero bytes; without it the array
    // would end at the first of them.
    gif += QByteArray("\x80\x00\x00" "\x00\x00\x00\xff\xff\xff", 9); // two-colour table
    gif += ',';
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    // The frame holds two bytes of compressed data, far too few for the declared size. In front of
    // them stand the frame's flags, the code size and the block length; a zero and the trailer `;`
    // end the file.
    gif += QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
    return gif;
}

// A small JPEG whose frame header is rewritten to declare width × height.
QByteArray tinyJpeg(const QString& dir, quint16 width, quint16 height)
{
    QByteArray jpeg = TestImages::readAll(TestImages::writePattern(dir + "/tiny.jpg", 16, 16));
    // The marker ff c0 opens a baseline frame header. Two bytes of length and one of precision
    // follow it, so the height starts at +5 and the width at +7. For 12000 (0x2ee0) the bytes
    // written are 2e and e0.
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

// Linux reports ru_maxrss in KiB, hence the factor. It is the highest value since the process
// started and doesn't fall when memory is freed, so a difference between two calls shows how far
// the peak rose, not what is in use.
qint64 peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Tiny files that declare a huge image within the pixel budget are refused
// before any decoder fills that image: the editor's memory stays bounded.
TEST_F(ImageCodecTest, HeaderBombsAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "35-byte GIF of 16384 x 16384", tinyGif(16384, 16384) },
        { "GIF of 12000 x 12000", tinyGif(12000, 12000) },
        { "tiny JPEG of 16384 x 16384", tinyJpeg(m_files.path(), 16384, 16384) },
        { "tiny JPEG of 12000 x 9000", tinyJpeg(m_files.path(), 12000, 9000) },
        { "tiny PNG of 16000 x 16000",
            TestImages::readAll(TestImages::writeHugeHeaderPng(path("huge.png"), 16000, 16000)) },
        { "tiny PNG of 8000 x 30000",
            TestImages::readAll(TestImages::writeHugeHeaderPng(path("thin.png"), 8000, 30000)) },
    };
    ASSERT_EQ(cases[0].bytes.size(), 35);
    // Taken after the cases are built, so that making the sample files doesn't count towards the
    // growth.
    const qint64 peakBefore = peakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("bomb"), c.bytes);
        EXPECT_EQ(verdict(ImageCodec::decodeFile(file)), "undecodable");
        EXPECT_EQ(verdict(ImageCodec::decodeData(c.bytes)), "undecodable");
    }
    // The limit is 256 MiB. At four bytes per pixel even the smallest of these images, 12000 x
    // 9000, would take 432 million bytes (about 412 MiB), so filling any of them that way would
    // exceed it.
    EXPECT_LT(peakResidentBytes() - peakBefore, qint64(256) << 20);
}

// Only our own loaders look at a file: a text loader's sniffer would read a
// whole gigabyte of zeros looking for a line.
TEST_F(ImageCodecTest, ALargeFileOfZerosIsRefusedAtOnce)
{
    QFile zeros(path("zeros.jpg"));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
    ASSERT_TRUE(zeros.resize(qint64(1) << 30)); // sparse: no disk space needed
    zeros.close();
    QElapsedTimer timer;
    timer.start();
    // Zeros match no image signature, so the verdict is the one for an unrecognised file, not for
    // a damaged one.
    EXPECT_EQ(verdict(ImageCodec::decodeFile(zeros.fileName())), "no source");
    EXPECT_LT(timer.elapsed(), 1000);
}

// Damaged files get the same verdict on every open, with libvips' default
// worker threads: a decode error lost by one of them would let a file with
// missing rows through now and then.
TEST_F(ImageCodecTest, DamagedFilesAreRefusedEveryTime)
{
    const QByteArray png = TestImages::readAll(TestImages::writePattern(path("whole.png"), 1200, 900));
    const QByteArray jpeg = TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 1200, 900));
    const qsizetype idat = pngChunk(png, "IDAT");
    // Later offsets are counted from this chunk; a -1 from pngChunk() would make them point at
    // unrelated bytes.
    ASSERT_GT(idat, 0);
    const qsizetype idatLength = qsizetype(bigEndianAt(png, idat));
    const auto cut = [](const QByteArray& bytes, double share) { return bytes.left(qsizetype(bytes.size() * share)); };
    // XOR with a non-zero value changes the byte whatever it was, so no case can end up testing an
    // intact file.
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x5a);
        return bytes;
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        DecodeError error;
    };
    // The error tells how far the decoder got: a broken signature gives NoSource, a bad or
    // incomplete header NoProperties, and damage to the pixels Undecodable. The first CRC byte of
    // the image data lies at idat + 8 + idatLength; the header's lies at 8 + 8 + 13 = 29, behind
    // the signature, the length and type, and the 13 data bytes. Within those 13, width and height
    // fill offsets 0 to 7, bit depth is at 8 and colour type at 9.
    const Case cases[] = {
        { "PNG cut at 50 %", cut(png, 0.5), DecodeError::Undecodable },
        { "PNG cut at 80 %", cut(png, 0.8), DecodeError::Undecodable },
        { "PNG cut at 95 %", cut(png, 0.95), DecodeError::Undecodable },
        { "PNG cut at 99 %", cut(png, 0.99), DecodeError::Undecodable },
        { "PNG cut inside its last image data", png.left(idat + 8 + idatLength - 2), DecodeError::Undecodable },
        { "PNG with a byte of image data changed", flipped(png, idat + 8 + idatLength / 2), DecodeError::Undecodable },
        { "PNG with a late byte of image data changed, CRC made to match",
            [&] {
                // With the CRC recomputed, the checksum of the chunk no longer gives the damage
                // away; it has to be noticed while the data is decompressed.
                QByteArray bytes = flipped(png, idat + 8 + idatLength * 95 / 100);
                fixPngCrc(bytes, idat);
                return bytes;
            }(),
            DecodeError::Undecodable },
        { "PNG whose image data CRC is wrong", flipped(png, idat + 8 + idatLength), DecodeError::Undecodable },
        { "PNG without image data", withoutChunks(png, "IDAT"), DecodeError::NoProperties },
        { "PNG whose header CRC is wrong", flipped(png, 8 + 8 + 13), DecodeError::NoProperties },
        { "PNG of colour type 1", withIhdrByte(png, 9, 1), DecodeError::NoProperties },
        { "PNG of colour type 9", withIhdrByte(png, 9, 9), DecodeError::NoProperties },
        { "PNG of bit depth 0", withIhdrByte(png, 8, 0), DecodeError::NoProperties },
        { "PNG of bit depth 3", withIhdrByte(png, 8, 3), DecodeError::NoProperties },
        { "PNG of bit depth 99", withIhdrByte(png, 8, 99), DecodeError::NoProperties },
        { "PNG signature with a changed byte", flipped(png, 1), DecodeError::NoSource },
        { "PNG signature with an added carriage return", QByteArray(png).insert(5, '\r'), DecodeError::NoSource },
        { "PNG signature with its line feed doubled", QByteArray(png).insert(6, '\n'), DecodeError::NoSource },
        { "JPEG cut at 50 %", cut(jpeg, 0.5), DecodeError::Undecodable },
        { "JPEG cut at 90 %", cut(jpeg, 0.9), DecodeError::Undecodable },
        { "JPEG cut at 99 %", cut(jpeg, 0.99), DecodeError::Undecodable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = TestImages::writeBytes(path("damaged"), c.bytes);
        // Even rounds open the file and odd ones the bytes, ten each. One round would prove
        // little, because an error lost between threads shows up only in some runs.
        for (int open = 0; open < 20; ++open) {
            SCOPED_TRACE(open);
            const ImageCodec::DecodeResult result
                = open % 2 ? ImageCodec::decodeData(c.bytes) : ImageCodec::decodeFile(file);
            // The bare error converts to a DecodeResult, so both sides become text and a failure
            // prints readable verdicts.
            ASSERT_EQ(verdict(result), verdict(c.error));
        }
    }
}

// One-byte mutations anywhere in a photo: each gets one verdict, whatever the
// threads do, and a changed byte of PNG image data (which its CRC covers) is
// never accepted.
TEST_F(ImageCodecTest, MutatedFilesGetOneVerdict)
{
    struct Format {
        const char* name;
        QByteArray bytes;
    };
    const Format formats[] = {
        { "PNG", TestImages::readAll(TestImages::writePattern(path("whole.png"), 600, 400)) },
        { "JPEG", TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 600, 400)) },
    };
    // The fixed seed makes the same build try the same mutations in every run, so a failure can be
    // repeated.
    std::mt19937 random(20261221);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // For a file without this chunk the result is -1, which switches off the stricter check
        // below; the JPEG then has to meet just the rule of one verdict.
        const qsizetype idat = pngChunk(format.bytes, "IDAT");
        std::uniform_int_distribution<qsizetype> position(0, format.bytes.size() - 1);
        for (int mutation = 0; mutation < 40; ++mutation) {
            const qsizetype at = position(random);
            QByteArray bytes = format.bytes;
            // The mask lies between 1 and 255, never 0, so the byte always differs from the
            // original.
            bytes[at] = char(uchar(bytes[at]) ^ uchar(1 + random() % 255));
            SCOPED_TRACE(at);
            const std::string first = verdict(ImageCodec::decodeData(bytes));
            // Covers the data of the first IDAT chunk, without its length, type and CRC. The
            // length is read from the unchanged file because the mutation may have hit the length
            // field itself.
            if (idat > 0 && at >= idat + 8 && at < idat + 8 + qsizetype(bigEndianAt(format.bytes, idat))) {
                EXPECT_EQ(first, "undecodable");
            }
            // Counts from 1 because the decode that gave `first` was the first of the five.
            for (int open = 1; open < 5; ++open)
                ASSERT_EQ(verdict(ImageCodec::decodeData(bytes)), first) << "open " << open;
        }
    }
}

} // namespace
