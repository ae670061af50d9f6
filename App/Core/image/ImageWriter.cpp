// Full-size photos out with their metadata, written atomically beside the
// destination.

#include "image/ImageWriter.h"

#include "image/ImageWriterMetadata.h"
#include "platform/UnlockedLeftovers.h"
#include "platform/WriteAll.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <vips/vips8>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using vips::VError;
using vips::VImage;
using vips::VTarget;

namespace ImageWriter {
namespace {

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Whether the file system holding `fd` has no block left for us.
bool isFull(int fd)
{
    struct statvfs space { };
    return ::fstatvfs(fd, &space) == 0 && space.f_bavail == 0;
}

// libvips' own sRGB profile, embedded in every file we write.
const QByteArray& sRGBProfile()
{
    static const QByteArray profile = [] {
        QByteArray bytes;
        try {
            VipsBlob* blob = VImage::profile_load("sRGB");
            size_t length = 0;
            const void* data = vips_blob_get(blob, &length);
            bytes = QByteArray(static_cast<const char*>(data), qsizetype(length));
            vips_area_unref(VIPS_AREA(blob));
        } catch (const VError&) {
            vips_error_clear();
        }
        return bytes;
    }();
    return profile;
}

// An XMP packet may repeat the EXIF orientation (tiff:Orientation, as an
// attribute or an element); the pixels are upright now, so it says 1 too.
QByteArray uprightXmp(const QByteArray& xmp)
{
    static const QRegularExpression attribute(QStringLiteral(R"(tiff:Orientation\s*=\s*["']\K\s*\d+\s*(?=["']))"));
    static const QRegularExpression element(QStringLiteral(R"(<tiff:Orientation>\K\s*\d+\s*(?=</tiff:Orientation>))"));
    if (!xmp.contains("tiff:Orientation"))
        return xmp;
    QString packet = QString::fromUtf8(xmp);
    packet.replace(attribute, QStringLiteral("1"));
    packet.replace(element, QStringLiteral("1"));
    return packet.toUtf8();
}

void setBlob(VImage& image, const char* name, const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        vips_image_set_blob_copy(image.get_image(), name, bytes.constData(), size_t(bytes.size()));
}

// The RGB bands of the photo (its fourth bytes are ignored) with the metadata
// set; reads the photo's bytes in place.
VImage prepared(const PixelImage& image, const ImageCodec::Metadata& metadata, Format format)
{
    const VImage rgba = VImage::new_from_memory(const_cast<char*>(image.data.constData()),
        size_t(image.width * image.height * 4), int(image.width), int(image.height), 4, VIPS_FORMAT_UCHAR);
    VImage rgb = rgba.extract_band(0, VImage::option()->set("n", 3))
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    setBlob(rgb, VIPS_META_EXIF_NAME, metadata.exif);
    // WebP has no IPTC: its records go into the XMP. The JPEG saver writes
    // them as its APP13 segment; for the others exiv2 adds them afterwards.
    // libvips puts a PNG's XMP into a compressed text chunk; its own iTXt
    // chunk is added afterwards (see ImageWriterMetadata::amend).
    if (format != Format::Png)
        setBlob(rgb, VIPS_META_XMP_NAME,
            uprightXmp(
                format == Format::WebP ? ImageWriterMetadata::xmpWithIptc(metadata.xmp, metadata.iptc) : metadata.xmp));
    if (format == Format::Jpeg)
        setBlob(rgb, VIPS_META_IPTC_NAME, ImageWriterMetadata::photoshopResources(metadata.iptc));
    setBlob(rgb, VIPS_META_ICC_NAME, sRGBProfile());
    // The savers write this into the EXIF they store.
    rgb.set(VIPS_META_ORIENTATION, 1);
    return rgb;
}

void save(const VImage& image, Format format, const VTarget& target, const Options& options)
{
    switch (format) {
    case Format::Png:
        // As the editor saves: compression 1 with every filter came out both
        // smaller and faster than the default on photos.
        image.pngsave_target(
            target, VImage::option()->set("compression", 1)->set("filter", int(VIPS_FOREIGN_PNG_FILTER_ALL)));
        return;
    case Format::Jpeg:
        image.jpegsave_target(target, VImage::option()->set("Q", options.quality));
        return;
    case Format::WebP:
        image.webpsave_target(target, VImage::option()->set("Q", options.quality));
        return;
    case Format::Tiff:
        image.tiffsave_target(target,
            VImage::option()
                ->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE)
                ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL));
        return;
    }
}

// The names of the temporary files being written, for removeUnfinished(). A
// signal handler may only read them, so they live in fixed slots.
std::array<std::atomic<char*>, 256> unfinished {};
// Writers between noting a name and having made its file: removeUnfinished()
// waits for them, or it could remove a name whose file appears a moment later.
std::atomic<int> creating { 0 };
std::atomic<bool> ending { false };
// Whether this thread is one of them: a handler that interrupted it can't wait for it.
thread_local bool creatingHere = false;

// Remembers a temporary file until it is renamed or removed. The name is
// noted before the file exists, so that a signal in between still finds it.
class UnfinishedFile {
public:
    UnfinishedFile() = default;
    ~UnfinishedFile() { forget(); }
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    void note(const QByteArray& name)
    {
        forget();
        m_name = ::strdup(name.constData());
        for (std::atomic<char*>& slot : unfinished) {
            char* expected = nullptr;
            if (slot.compare_exchange_strong(expected, m_name)) {
                m_slot = &slot;
                return;
            }
        }
    }

    void forget()
    {
        if (m_slot)
            m_slot->store(nullptr);
        m_slot = nullptr;
        std::free(m_name);
        m_name = nullptr;
    }

private:
    char* m_name = nullptr;
    std::atomic<char*>* m_slot = nullptr;
};

// A new file beside `path` that nobody else can have opened: created
// exclusively under a random hidden name, noted in `noted`.
int createTemporary(const QString& path, QString* temporary, UnfinishedFile& noted)
{
    creating.fetch_add(1);
    creatingHere = true;
    const auto done = [](int fd) {
        creatingHere = false;
        creating.fetch_sub(1);
        return fd;
    };
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The process is ending: a file made now might outlive it.
        if (ending.load()) {
            errno = EINTR;
            return done(-1);
        }
        *temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".")
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        const QByteArray name = QFile::encodeName(*temporary);
        noted.note(name);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Locked while it lives, so that removeLeftovers() knows it from
            // one a killed process left; one removed before the lock was taken
            // has no name left, and another is made.
            struct stat status { };
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
            if (::fstat(fd, &status) == 0 && status.st_nlink > 0)
                return done(fd);
            ::close(fd);
            noted.forget();
            continue;
        }
        const int number = errno;
        noted.forget();
        if (number != EEXIST) {
            errno = number;
            return done(-1);
        }
    }
    return done(-1);
}

// Moves the finished file into place; without `overwrite` an existing file
// stays, even one that appeared while we wrote.
int moveIntoPlace(const QByteArray& temporary, const QByteArray& path, bool overwrite)
{
    if (overwrite)
        return std::rename(temporary.constData(), path.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A filesystem without the no-replace rename: a hard link fails the same
    // way on an existing name.
    if (::link(temporary.constData(), path.constData()) != 0)
        return errno;
    ::unlink(temporary.constData());
    return 0;
}

} // namespace

void removeLeftovers(const QString& folder)
{
    // Our names only (".NAME.EXT.RANDOM.part", EXT one we write), our own
    // plain files, and only those whose lock nobody holds.
    static const QRegularExpression temporaryName(
        QStringLiteral("^\\..+\\.(png|jpe?g|jpe|jfif|webp|tiff?)\\.[0-9a-z]{1,13}\\.part$"),
        QRegularExpression::CaseInsensitiveOption);
    removeUnlockedLeftovers(folder, QStringLiteral(".*.part"), temporaryName);
}

void removeUnfinished()
{
    ending.store(true);
    // At most a second, should a writer's open() hang.
    const timespec pause { 0, 1'000'000 };
    for (int waited = 0; creating.load() > (creatingHere ? 1 : 0) && waited < 1000; ++waited)
        ::nanosleep(&pause, nullptr);
    for (std::atomic<char*>& slot : unfinished) {
        if (const char* name = slot.load())
            ::unlink(name);
    }
}

std::optional<Format> formatOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return Format::Png;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpe")
        || suffix == QLatin1String("jfif"))
        return Format::Jpeg;
    if (suffix == QLatin1String("webp"))
        return Format::WebP;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return Format::Tiff;
    return std::nullopt;
}

std::optional<WriteError> write(
    const PixelImage& image, const ImageCodec::Metadata& metadata, const QString& path, const Options& options)
{
    ImageCodec::initialise();
    const std::optional<Format> format = formatOf(path);
    if (!format)
        return WriteError { WriteError::UnknownFormat,
            QCoreApplication::translate("Kestro", "Can't write %1: the name must end in .png, .jpg, .webp or .tif.")
                .arg(path) };
    const QByteArray target = QFile::encodeName(path);
    struct stat existing { };
    const bool exists = ::lstat(target.constData(), &existing) == 0;
    if (exists && !options.overwrite)
        return WriteError { WriteError::Exists, QCoreApplication::translate("Kestro", "%1 already exists.").arg(path) };
    if (image.width <= 0 || image.height <= 0 || image.data.size() < image.width * image.height * 4)
        return WriteError { WriteError::WriteFailed,
            QCoreApplication::translate("Kestro", "Couldn't write %1: the picture is empty.").arg(path) };

    QString temporary;
    UnfinishedFile registered;
    const int fd = createTemporary(path, &temporary, registered);
    if (fd < 0) {
        const int number = errno;
        return WriteError { WriteError::CannotCreate,
            QCoreApplication::translate("Kestro", "Couldn't create a file in %1: %2.")
                .arg(QFileInfo(path).absolutePath(), systemError(number)),
            number };
    }
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // The lock outlives the close below, until the file has its name.
    struct Lock {
        int descriptor;
        ~Lock()
        {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    } const lock { ::fcntl(fd, F_DUPFD_CLOEXEC, 0) };
    const auto fail = [&](const QString& reason, int number = 0) {
        ::close(fd);
        ::unlink(temporaryName.constData());
        return WriteError { WriteError::WriteFailed,
            QCoreApplication::translate("Kestro", "Couldn't write %1: %2").arg(path, reason), number };
    };
    // A replaced file keeps who may read it.
    if (exists && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    errno = 0;
    try {
        if (!ImageWriterMetadata::needsAmending(*format, metadata)) {
            save(prepared(image, metadata, *format), *format, VTarget::new_to_descriptor(fd), options);
        } else {
            // Encoded in memory, so that exiv2 can add what the saver left out.
            const VTarget memory = VTarget::new_to_memory();
            save(prepared(image, metadata, *format), *format, memory, options);
            VipsBlob* blob = nullptr;
            g_object_get(memory.get_target(), "blob", &blob, nullptr);
            size_t length = 0;
            const void* data = blob ? vips_blob_get(blob, &length) : nullptr;
            const QByteArray encoded(static_cast<const char*>(data), qsizetype(length));
            if (blob)
                vips_area_unref(VIPS_AREA(blob));
            ImageCodec::Metadata upright = metadata;
            upright.xmp = uprightXmp(metadata.xmp);
            const std::variant<QByteArray, QString> amended = ImageWriterMetadata::amend(encoded, *format, upright);
            if (const auto* problem = std::get_if<QString>(&amended))
                return fail(QCoreApplication::translate("Kestro", "couldn't keep its metadata (%1).").arg(*problem));
            const QByteArray& bytes = std::get<QByteArray>(amended);
            if (const int number = writeAll(fd, bytes.constData(), bytes.size()))
                return fail(systemError(number) + QLatin1Char('.'), number);
        }
    } catch (const VError& error) {
        // libvips words a failed write as "write error" alone; the system's
        // reason (a full disk, a file too large) is often still in errno. The
        // JPEG and PNG savers call on after the failed write, which loses it:
        // a file system left without a free block then says it all the same.
        int number = errno;
        if (number != ENOSPC && number != EFBIG && number != EDQUOT && number != EIO && isFull(fd))
            number = ENOSPC;
        QString reason = QString::fromUtf8(error.what()).trimmed().section(QLatin1Char('\n'), 0, 0);
        vips_error_clear();
        const bool system = number == ENOSPC || number == EFBIG || number == EDQUOT || number == EIO;
        if (system)
            reason = systemError(number) + QLatin1Char('.');
        return fail(reason.isEmpty() ? QCoreApplication::translate("Kestro", "the encoder failed.") : reason,
            system ? number : 0);
    }
    // The rename is durable only once the bytes are on the disk; a full disk
    // may only show here.
    if (::fsync(fd) != 0) {
        const int number = errno;
        return fail(systemError(number) + QLatin1Char('.'), number);
    }
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(temporaryName.constData());
        return WriteError { WriteError::WriteFailed,
            QCoreApplication::translate("Kestro", "Couldn't write %1: %2.").arg(path, systemError(number)), number };
    }
    if (const int number = moveIntoPlace(temporaryName, target, options.overwrite)) {
        ::unlink(temporaryName.constData());
        if (number == EEXIST)
            return WriteError { WriteError::Exists,
                QCoreApplication::translate("Kestro", "%1 already exists.").arg(path) };
        return WriteError { WriteError::WriteFailed,
            QCoreApplication::translate("Kestro", "Couldn't write %1: %2.").arg(path, systemError(number)), number };
    }
    return std::nullopt;
}

} // namespace ImageWriter
