// Reading the XMP block of a HEIF file with libheif, for ImageCodec::readMetadata.

#include "image/HeifMetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace HeifMetadata {
namespace {

struct ContextFreer {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFreer {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

// Whether `bytes` is an XMP packet a photo tool can read: well-formed XML
// holding an rdf:RDF element. Anything else would reach the files we write
// as metadata no reader understands.
bool isXmpPacket(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    bool rdf = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.namespaceUri() == QLatin1String("http://www.w3.org/1999/02/22-rdf-syntax-ns#")
            && reader.name() == QLatin1String("RDF"))
            rdf = true;
    }
    return rdf && !reader.hasError();
}

} // namespace

QByteArray xmpOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const qint64 fileSize = QFileInfo(path).size();
    const std::unique_ptr<heif_context, ContextFreer> context(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), name.constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image_handle, HandleFreer> handle(primary);

    const int count = heif_image_handle_get_number_of_metadata_blocks(primary, "mime");
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(primary, "mime", ids.data(), count);
    for (size_t i = 0; i < size_t(std::max(listed, 0)); ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(primary, ids[i]);
        if (!type || std::strcmp(type, "application/rdf+xml") != 0)
            continue;
        // A damaged block may claim more than the whole file.
        const size_t size = heif_image_handle_get_metadata_size(primary, ids[i]);
        if (size == 0 || qint64(size) > fileSize)
            continue;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(primary, ids[i], bytes.data()).code != heif_error_Ok)
            continue;
        // Writers may pad the packet with a terminating zero.
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (isXmpPacket(bytes))
            return bytes;
    }
    return {};
}

} // namespace HeifMetadata
