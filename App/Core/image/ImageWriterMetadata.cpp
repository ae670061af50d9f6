// Carries over with exiv2 the metadata libvips' savers drop.

#include "image/ImageWriterMetadata.h"

#include <exiv2/exiv2.hpp>

#include <QFile>
#include <QSet>

#include <array>
#include <mutex>
#include <vector>

namespace ImageWriterMetadata {
namespace {

using Format = ImageWriter::Format;

const char photoshopHeader[] = "Photoshop 3.0";
constexpr qsizetype photoshopHeaderSize = sizeof photoshopHeader; // with its NUL

// Exiv2's XMP toolkit is shared by every thread that writes.
void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static std::mutex xmpMutex;
        Exiv2::XmpParser::initialize(
            [](void* data, bool lock) {
                auto* mutex = static_cast<std::mutex*>(data);
                lock ? mutex->lock() : mutex->unlock();
            },
            &xmpMutex);
        // Its warnings go to stderr; what matters is reported as a failure.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

const Exiv2::byte* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const Exiv2::byte*>(data.constData());
}

// The IPTC records of either form libvips reads; none when they can't be read.
Exiv2::IptcData iptcOf(const QByteArray& iptc)
{
    Exiv2::IptcData records;
    if (iptc.isEmpty())
        return records;
    if (iptc.startsWith(QByteArray(photoshopHeader, photoshopHeaderSize))) {
        const QByteArray resources = iptc.mid(photoshopHeaderSize);
        const Exiv2::byte* record = nullptr;
        uint32_t headerSize = 0;
        uint32_t dataSize = 0;
        if (Exiv2::Photoshop::locateIptcIrb(bytesOf(resources), long(resources.size()), &record, &headerSize, &dataSize)
            == 0)
            Exiv2::IptcParser::decode(records, record + headerSize, dataSize);
        return records;
    }
    Exiv2::IptcParser::decode(records, bytesOf(iptc), uint32_t(iptc.size()));
    return records;
}

// The EXIF of the photo as libvips holds it ("Exif\0\0" and a TIFF structure).
Exiv2::ExifData exifOf(const QByteArray& exif)
{
    Exiv2::ExifData data;
    QByteArray tiff = exif;
    if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    if (!tiff.isEmpty())
        Exiv2::ExifParser::decode(data, bytesOf(tiff), uint32_t(tiff.size()));
    return data;
}

// Tags that describe a file's own layout, or point into it: the written TIFF's
// own stay, the photo's are never copied.
bool describesTheFile(const Exiv2::Exifdatum& datum)
{
    static const QSet<QString> layout
        = { "ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation", "StripOffsets",
              "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration", "Predictor", "TileWidth",
              "TileLength", "TileOffsets", "TileByteCounts", "SampleFormat", "ExtraSamples", "FillOrder", "JPEGTables",
              "NewSubfileType", "SubfileType", "InterColorProfile", "XMLPacket", "IPTCNAA", "ExifTag", "GPSTag",
              "InteroperabilityTag", "SubIFDs", "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "Orientation" };
    if (datum.groupName() == "Thumbnail")
        return true;
    return datum.groupName() == "Image" && layout.contains(QString::fromStdString(datum.tagName()));
}

// PNG's chunks: a length, a type, the data and a checksum, after an 8-byte
// signature. The type and data are views of the file, which is not copied.
struct PngChunk {
    qsizetype start = 0;
    qsizetype size = 0; // all of it, length to checksum
    QByteArrayView type;
    QByteArrayView data;
};

std::vector<PngChunk> pngChunks(const QByteArray& file)
{
    std::vector<PngChunk> chunks;
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const auto* bytes = reinterpret_cast<const uchar*>(file.constData() + at);
        const qsizetype length = qsizetype(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        if (length < 0 || at + 12 + length > file.size())
            break;
        const QByteArrayView chunk(file.constData() + at, 12 + length);
        chunks.push_back({ at, 12 + length, chunk.sliced(4, 4), chunk.sliced(8, length) });
        at += 12 + length;
    }
    return chunks;
}

// exiv2 rewrites a PNG's eXIf chunk as a text chunk that libvips and most
// readers don't read; so only the IPTC chunk it makes goes into libvips' file,
// before the image data.
std::variant<QByteArray, QString> withIptcChunk(const QByteArray& original, const QByteArray& amended)
{
    QByteArray chunk;
    for (const PngChunk& candidate : pngChunks(amended)) {
        if ((candidate.type == "zTXt" || candidate.type == "tEXt" || candidate.type == "iTXt")
            && candidate.data.startsWith(QByteArray("Raw profile type iptc\0", 22)))
            chunk = amended.mid(candidate.start, candidate.size);
    }
    for (const PngChunk& candidate : pngChunks(original)) {
        if (candidate.type == "IDAT") {
            if (chunk.isEmpty())
                return original;
            return original.left(candidate.start) + chunk + original.mid(candidate.start);
        }
    }
    return QStringLiteral("no image data in the PNG");
}

// The CRC-32 that closes every PNG chunk.
quint32 pngCrc(QByteArrayView bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes)
        crc = table[(crc ^ uchar(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(uchar(value >> (24 - 8 * i)));
        return bytes;
    };
    const QByteArray body = type + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(pngCrc(body));
}

const QByteArray xmpKeyword("XML:com.adobe.xmp\0", 18);

// The PNG as readers expect it: the EXIF once, before the image data (libpng
// writes its eXIf chunk a second time after it), and the XMP in the
// uncompressed iTXt chunk its standard names, also before the image data.
std::variant<QByteArray, QString> tidiedPng(const QByteArray& file, const QByteArray& xmp)
{
    QByteArray out = file.left(8);
    bool imageData = false;
    for (const PngChunk& chunk : pngChunks(file)) {
        const bool text = chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt";
        if (text && chunk.data.startsWith(xmpKeyword))
            continue;
        if (chunk.type == "eXIf" && imageData)
            continue;
        if (chunk.type == "IDAT" && !imageData) {
            imageData = true;
            // Keyword, no compression, no language, no translated keyword.
            if (!xmp.isEmpty())
                out += pngChunk("iTXt", xmpKeyword + QByteArray("\0\0\0\0", 4) + xmp);
        }
        out += file.mid(chunk.start, chunk.size);
    }
    if (!imageData)
        return QStringLiteral("no image data in the PNG");
    return out;
}

} // namespace

QByteArray iptcOfPng(const QString& path)
{
    try {
        initialise();
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        if (image->iptcData().empty())
            return {};
        const Exiv2::DataBuf records = Exiv2::IptcParser::encode(image->iptcData());
        return QByteArray(reinterpret_cast<const char*>(records.pData_), qsizetype(records.size_));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray photoshopResources(const QByteArray& iptc)
{
    if (iptc.isEmpty() || iptc.startsWith(QByteArray(photoshopHeader, photoshopHeaderSize)))
        return iptc;
    try {
        initialise();
        const Exiv2::IptcData records = iptcOf(iptc);
        if (records.empty())
            return {};
        const Exiv2::DataBuf resources = Exiv2::Photoshop::setIptcIrb(nullptr, 0, records);
        return QByteArray(photoshopHeader, photoshopHeaderSize)
            + QByteArray(reinterpret_cast<const char*>(resources.pData_), qsizetype(resources.size_));
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray xmpWithIptc(const QByteArray& xmp, const QByteArray& iptc)
{
    if (iptc.isEmpty())
        return xmp;
    try {
        initialise();
        const Exiv2::IptcData records = iptcOf(iptc);
        if (records.empty())
            return xmp;
        Exiv2::XmpData data;
        if (!xmp.isEmpty() && Exiv2::XmpParser::decode(data, xmp.toStdString()) != 0)
            return xmp;
        // What the XMP already says stays: it is the newer of the two where a
        // photo library keeps both, and may differ from the IPTC.
        Exiv2::XmpData fromIptc;
        Exiv2::copyIptcToXmp(records, fromIptc);
        for (const Exiv2::Xmpdatum& datum : fromIptc) {
            if (data.findKey(Exiv2::XmpKey(datum.key())) == data.end())
                data.add(datum);
        }
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::omitPacketWrapper) != 0)
            return xmp;
        return QByteArray::fromStdString(packet);
    } catch (const std::exception&) {
        return xmp;
    }
}

QByteArray exifOfTiff(const QString& path)
{
    try {
        initialise();
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData kept;
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            if (!describesTheFile(datum) || datum.tagName() == "Orientation")
                kept.add(datum);
        }
        if (kept.empty())
            return {};
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, kept);
        return QByteArray("Exif\0\0", 6)
            + QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
}

bool needsAmending(Format format, const ImageCodec::Metadata& metadata)
{
    switch (format) {
    case Format::Png:
        return !metadata.iptc.isEmpty() || !metadata.exif.isEmpty() || !metadata.xmp.isEmpty();
    case Format::Tiff:
        return !metadata.iptc.isEmpty() || !metadata.exif.isEmpty();
    case Format::Jpeg:
    case Format::WebP:
        break;
    }
    return false;
}

std::variant<QByteArray, QString> amend(const QByteArray& file, Format format, const ImageCodec::Metadata& metadata)
{
    if (format == Format::Png && metadata.iptc.isEmpty())
        return tidiedPng(file, metadata.xmp);
    try {
        initialise();
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytesOf(file), long(file.size()));
        image->readMetadata();
        // libvips' XMP packet as it wrote it, not re-encoded.
        image->writeXmpFromPacket(true);
        image->setIptcData(iptcOf(metadata.iptc));
        if (format == Format::Tiff && !metadata.exif.isEmpty()) {
            Exiv2::ExifData& written = image->exifData();
            for (const Exiv2::Exifdatum& datum : exifOf(metadata.exif)) {
                if (!describesTheFile(datum) && written.findKey(Exiv2::ExifKey(datum.key())) == written.end())
                    written.add(datum);
            }
            // The pixels are upright.
            written["Exif.Image.Orientation"] = uint16_t(1);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf bytes = io.read(long(io.size()));
        const QByteArray amended(reinterpret_cast<const char*>(bytes.pData_), qsizetype(bytes.size_));
        if (format == Format::Png) {
            const std::variant<QByteArray, QString> withIptc = withIptcChunk(file, amended);
            if (const auto* png = std::get_if<QByteArray>(&withIptc))
                return tidiedPng(*png, metadata.xmp);
            return withIptc;
        }
        return amended;
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
}

} // namespace ImageWriterMetadata
