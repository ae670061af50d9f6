#include "EraseRun.h"

#include "EraseTexts.h"
#include "PhotoDecoder.h"
#include "ProgressReport.h"
#include "erase/EraseReplay.h"
#include "network/Lama.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

#include <sys/stat.h>

namespace {

// Whether two names lead to one file.
bool sameFile(const QString& first, const QString& second)
{
    struct stat a {
    }, b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool hasPaint(const QByteArray& mask)
{
    return std::any_of(mask.cbegin(), mask.cend(), [](char byte) { return byte != 0; });
}

QString maskProblem(ImageCodec::DecodeError error, const QString& mask)
{
    if (!QFileInfo::exists(mask))
        return EraseTexts::tr("the mask %1 doesn't exist").arg(mask);
    if (error == ImageCodec::DecodeError::Undecodable || error == ImageCodec::DecodeError::TooManyPixels
        || error == ImageCodec::DecodeError::TooMuchMemory)
        return EraseTexts::tr("couldn't decode the mask %1").arg(mask);
    return EraseTexts::tr("couldn't read the mask %1 as an image").arg(mask);
}

} // namespace

EraseRun::EraseRun(const LamaNetwork& network, EraseSettings settings, ProgressReport& report)
    : m_network(network)
    , m_settings(settings)
    , m_report(report)
{
    m_pool.setMaxThreadCount(std::max(1, m_settings.jobs));
}

EraseRun::~EraseRun()
{
    m_pool.waitForDone();
}

void EraseRun::run(const std::vector<EraseTask>& tasks)
{
    m_tasks = tasks;
    m_metadata.assign(tasks.size(), {});
    m_reserved.assign(tasks.size(), 0);
    std::unique_lock lock(m_mutex);
    while (m_settled < m_tasks.size()) {
        feedReaders(lock);
        // The network waits while too many results wait for their writers,
        // so finished photos never pile up in memory.
        if (!m_ready.empty() && m_writing <= m_settings.jobs) {
            Prepared prepared = std::move(m_ready.front());
            m_ready.pop_front();
            lock.unlock();
            erase(std::move(prepared));
            lock.lock();
            continue;
        }
        m_wake.wait(lock);
    }
    lock.unlock();
    m_pool.waitForDone();
}

// Starts reading the next photos, at most `jobs + 1` ahead of the network and
// within the memory share, which the photos' headers tell before decoding.
void EraseRun::feedReaders(std::unique_lock<std::mutex>& lock)
{
    const size_t ahead = size_t(m_settings.jobs) + 1;
    while (m_next < m_tasks.size() && size_t(m_reading) + m_ready.size() < ahead) {
        const size_t index = m_next;
        if (!m_tasks[index].problem.isEmpty()) {
            ++m_next;
            settle(index, m_tasks[index].problem);
            continue;
        }
        lock.unlock();
        m_metadata[index] = ImageCodec::readMetadata(m_tasks[index].photo);
        lock.lock();
        // A photo's mask and result grow with its pixels, so pixels are the
        // measure of what a photo holds in memory.
        const qint64 pixels = m_metadata[index].pixels;
        if (m_pixelsHeld > 0 && m_pixelsHeld + pixels > m_settings.pixelsInFlight)
            return;
        ++m_next;
        m_reserved[index] = pixels;
        m_pixelsHeld += pixels;
        ++m_reading;
        m_pool.start([this, index] { read(index); });
    }
}

void EraseRun::read(size_t index)
{
    Prepared prepared;
    prepared.index = index;
    const std::optional<QString> problem = prepare(index, prepared);
    std::lock_guard lock(m_mutex);
    --m_reading;
    if (problem)
        settle(index, problem);
    else
        m_ready.push_back(std::move(prepared));
    m_wake.notify_all();
}

// Reads the mask and the photo and checks that the network can erase them and
// that the output may be written; returns why not.
std::optional<QString> EraseRun::prepare(size_t index, Prepared& prepared) const
{
    const EraseTask& task = m_tasks[index];
    if (!m_settings.output.overwrite) {
        if (sameFile(task.photo, task.output))
            return EraseTexts::tr("won't write over the photo itself without --overwrite");
        if (QFileInfo::exists(task.output) || QFileInfo(task.output).isSymLink())
            return EraseTexts::tr("%1 already exists (--overwrite replaces it)").arg(task.output);
    }
    const ImageCodec::MaskResult mask = ImageCodec::decodeMaskFile(task.mask, PhotoDecoder::fullSize());
    if (const auto* error = std::get_if<ImageCodec::DecodeError>(&mask))
        return maskProblem(*error, task.mask);
    const ImageCodec::MaskPlane& plane = std::get<ImageCodec::MaskPlane>(mask);

    const std::variant<PixelImage, QString> photo = PhotoDecoder::decode(task.photo, m_metadata[index].pixels);
    if (const auto* problem = std::get_if<QString>(&photo))
        return *problem;
    prepared.photo = std::get<PixelImage>(photo);
    if (plane.width != prepared.photo.width || plane.height != prepared.photo.height)
        return EraseTexts::tr("the mask %1 is %2 × %3 pixels, but the photo is %4 × %5 upright")
            .arg(task.mask)
            .arg(plane.width)
            .arg(plane.height)
            .arg(prepared.photo.width)
            .arg(prepared.photo.height);
    if (!hasPaint(plane.data))
        return EraseTexts::tr("the mask %1 is empty: nothing to erase, nothing written").arg(task.mask);
    prepared.mask = plane.data;
    return std::nullopt;
}

void EraseRun::erase(Prepared prepared)
{
    const size_t index = prepared.index;
    Inpainter::Outcome outcome = EraseReplay::erase(prepared.photo, prepared.mask, m_network);
    // Only the result stays in memory while it is written.
    prepared = {};
    std::lock_guard lock(m_mutex);
    if (const auto* failure = std::get_if<QString>(&outcome)) {
        settle(index, QCoreApplication::translate("Kestro", "Erasing failed: ") + *failure);
        return;
    }
    ++m_writing;
    m_pool.start([this, index, result = std::get<PixelImage>(std::move(outcome))] { write(index, result); },
        1); // before more reading
}

void EraseRun::write(size_t index, const PixelImage& result)
{
    const EraseTask& task = m_tasks[index];
    const std::optional<ImageWriter::WriteError> error
        = ImageWriter::write(result, m_metadata[index], task.output, m_settings.output);
    std::lock_guard lock(m_mutex);
    --m_writing;
    settle(index, error ? std::optional<QString>(error->message) : std::nullopt);
    m_wake.notify_all();
}

void EraseRun::settle(size_t index, const std::optional<QString>& failure)
{
    m_pixelsHeld -= m_reserved[index];
    m_reserved[index] = 0;
    ++m_settled;
    const EraseTask& task = m_tasks[index];
    if (failure)
        m_report.failed(task.photo, *failure);
    else
        m_report.succeeded(task.photo, task.output);
}
