#include "EraseRun.h"

#include "Console.h"
#include "EraseTexts.h"
#include "PhotoDecoder.h"
#include "ProgressReport.h"
#include "erase/EraseReplay.h"
#include "image/ParallelRows.h"
#include "network/Lama.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

QString maskProblem(ImageCodec::DecodeError error, const QString& mask)
{
    if (!QFileInfo::exists(mask))
        return ErasePlan::missingMask(mask);
    if (error == ImageCodec::DecodeError::Undecodable || error == ImageCodec::DecodeError::TooManyPixels
        || error == ImageCodec::DecodeError::TooMuchMemory)
        return EraseTexts::tr("couldn't decode the mask %1").arg(mask);
    return EraseTexts::tr("couldn't read the mask %1 as an image").arg(mask);
}

// The folder an output goes to, made when missing; why not when it can't be.
std::optional<QString> makeFolderOf(const QString& output)
{
    const QString folder = QFileInfo(output).path();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error)
        return std::nullopt;
    return EraseTexts::tr("couldn't make the folder %1: %2")
        .arg(Console::name(folder), Console::systemError(error.value()));
}

bool isDiskFull(int number)
{
    return number == ENOSPC || number == EDQUOT;
}

// Runs a step of an erase; the text of its failure, worded as the editor words it.
std::optional<QString> erasing(const std::function<void()>& step)
{
    const std::optional<QString> failure = Inpainter::failureOf(step);
    if (!failure)
        return std::nullopt;
    return QCoreApplication::translate("Kestro", "Erasing failed: ") + *failure;
}

} // namespace

EraseRun::EraseRun(EraseSettings settings)
    : m_settings(settings)
{
    m_pool.setMaxThreadCount(std::max(1, m_settings.jobs));
    m_passes.setMaxThreadCount(1);
}

EraseRun::~EraseRun()
{
    // A pass's end may hand its photo to a writer.
    m_passes.waitForDone();
    m_pool.waitForDone();
}

void EraseRun::start(const std::vector<EraseTask>& tasks)
{
    m_tasks = tasks;
    m_metadata.assign(tasks.size(), {});
    m_reserved.assign(tasks.size(), 0);
    m_started.assign(tasks.size(), std::chrono::steady_clock::now());
    m_settledOne.assign(tasks.size(), 0);
    m_inWrite.assign(tasks.size(), 0);
    std::unique_lock lock(m_mutex);
    feedReaders(lock);
}

void EraseRun::run(const LamaNetwork* network, ProgressReport& report)
{
    std::unique_lock lock(m_mutex);
    m_network = network;
    m_report = &report;
    for (const PhotoOutcome& outcome : m_held)
        report.record(outcome);
    m_held.clear();
    feedReaders(lock);
    warmUp(lock);
    for (;;) {
        feedReaders(lock);
        // Photos settle on this thread too (those refused before reading), so
        // the count is looked at before every wait.
        if (m_settled == m_tasks.size())
            break;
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
    m_passes.waitForDone();
    m_pool.waitForDone();
}

void EraseRun::interrupt(ProgressReport& report)
{
    std::unique_lock lock(m_mutex);
    if (!m_report) {
        m_report = &report;
        for (const PhotoOutcome& outcome : m_held)
            report.record(outcome);
        m_held.clear();
    }
    m_interrupted = true;
    // Those being read or erased, or waiting, end here; their threads' later
    // word on them is not heard.
    for (size_t index = 0; index < m_tasks.size(); ++index) {
        if (!m_inWrite[index])
            settle(index, PhotoOutcome::NotAttempted);
    }
    m_next = m_tasks.size();
    m_ready.clear();
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_writersBusy == 0; });
}

// Starts reading the next photos, at most `jobs + 1` ahead of the network and
// within the memory share, which the photos' headers tell before decoding.
// A recipe's photo between two passes is not counted: counted, it kept a
// single reader from starting the next photo in time, and the network waited.
void EraseRun::feedReaders(std::unique_lock<std::mutex>& lock)
{
    if (m_stopped) {
        abandonTheRest();
        return;
    }
    const size_t ahead = size_t(m_settings.jobs) + 1;
    while (m_next < m_tasks.size() && size_t(m_reading) + m_ready.size() < ahead) {
        const size_t index = m_next;
        m_started[index] = std::chrono::steady_clock::now();
        const EraseTask& task = m_tasks[index];
        if (!task.problem.isEmpty() || !task.skipped.isEmpty()) {
            ++m_next;
            if (task.problem.isEmpty())
                settle(index, PhotoOutcome::Skipped, task.skipped, true);
            else
                settle(index, PhotoOutcome::Failed, task.problem);
            continue;
        }
        // Read once: a photo that must wait for memory is asked for again at
        // every later wake-up.
        if (index >= m_measured) {
            lock.unlock();
            m_metadata[index] = ImageCodec::readMetadata(m_tasks[index].photo);
            lock.lock();
            m_measured = index + 1;
            // Interrupted meanwhile: this photo is told already.
            if (m_interrupted)
                return;
        }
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

void EraseRun::abandonTheRest()
{
    while (m_next < m_tasks.size())
        settle(m_next++, PhotoOutcome::NotAttempted);
    while (!m_ready.empty()) {
        settle(m_ready.front().index, PhotoOutcome::NotAttempted);
        m_ready.pop_front();
    }
}

void EraseRun::warmUp(std::unique_lock<std::mutex>& lock)
{
    if (!m_network || m_reading == 0 || !m_ready.empty())
        return;
    lock.unlock();
    Lama::warmUp(*m_network, [this] { return m_readOne.load(); });
    lock.lock();
}

void EraseRun::read(size_t index)
{
    // On its own core, beside the network's threads.
    const RowsOnThisThread alone;
    Prepared prepared;
    prepared.index = index;
    const std::optional<Verdict> verdict = prepare(index, prepared);
    m_readOne = true;
    std::lock_guard lock(m_mutex);
    --m_reading;
    if (m_stopped || m_interrupted)
        settle(index, PhotoOutcome::NotAttempted);
    else if (verdict)
        settle(index, verdict->status, verdict->message, verdict->expected);
    else
        m_ready.push_back(std::move(prepared));
    m_wake.notify_all();
}

// Reads the mask and the photo and checks that the network can erase them and
// that the output may be written; returns why not.
std::optional<EraseRun::Verdict> EraseRun::prepare(size_t index, Prepared& prepared) const
{
    const EraseTask& task = m_tasks[index];
    const auto failed = [](const QString& message) { return Verdict { PhotoOutcome::Failed, message }; };
    // Another run (a part of the same shoot) may have written it since the plan.
    if (const std::optional<ErasePlan::ExistingOutput> existing
        = ErasePlan::existingOutput(task, m_settings.output.overwrite, m_settings.skipExisting)) {
        if (existing->skipped)
            return Verdict { PhotoOutcome::Skipped, existing->message, true };
        return failed(existing->message);
    }
    if (m_settings.recipe)
        return prepareReplay(index, prepared);
    const ImageCodec::MaskResult mask = ImageCodec::decodeMaskFile(task.mask, PhotoDecoder::fullSize());
    if (const auto* error = std::get_if<ImageCodec::DecodeError>(&mask))
        return failed(maskProblem(*error, task.mask));
    const ImageCodec::MaskPlane& plane = std::get<ImageCodec::MaskPlane>(mask);

    std::variant<PixelImage, QString> photo = PhotoDecoder::decode(task.photo, m_metadata[index].pixels);
    if (const auto* problem = std::get_if<QString>(&photo))
        return failed(*problem);
    PixelImage& pixels = std::get<PixelImage>(photo);
    if (plane.width != pixels.width || plane.height != pixels.height)
        return failed(EraseTexts::tr("the mask %1 is %2 × %3 pixels, but the photo is %4 × %5 upright")
                          .arg(task.mask)
                          .arg(plane.width)
                          .arg(plane.height)
                          .arg(pixels.width)
                          .arg(pixels.height));
    // The photo's bytes go on alone, so the erase fills them in place. Its
    // search for the painted box is what tells an empty mask.
    const std::optional<QString> failure
        = erasing([&] { prepared.erase = Inpainter::prepare(std::move(pixels), plane.data); });
    if (failure)
        return failed(*failure);
    if (prepared.erase.painted.isEmpty()) {
        prepared.erase = {};
        return Verdict { PhotoOutcome::Skipped, EraseTexts::tr("nothing painted in %1").arg(task.mask) };
    }
    return std::nullopt;
}

// The photo's size as stored must be the recipe's, or of its shape when
// scaling was asked for: checked on the header before decoding.
std::optional<EraseRun::Verdict> EraseRun::prepareReplay(size_t index, Prepared& prepared) const
{
    const EraseTask& task = m_tasks[index];
    const std::optional<ImageCodec::PixelSize> size = ImageCodec::uprightSizeOfFile(task.photo);
    if (size) {
        if (const std::optional<QString> mismatch = m_settings.recipe->mismatch(*size, m_settings.scalePasses))
            return Verdict { PhotoOutcome::Skipped,
                m_settings.recipe->fitOf(*size) == EraseRecipe::Fit::Scalable
                    ? EraseTexts::tr("%1 (--scale-passes scales them)").arg(*mismatch)
                    : *mismatch };
    }
    std::variant<PixelImage, QString> photo = PhotoDecoder::decode(task.photo, m_metadata[index].pixels);
    if (const auto* problem = std::get_if<QString>(&photo))
        return Verdict { PhotoOutcome::Failed, *problem };
    prepared.erase.image = std::get<PixelImage>(std::move(photo));
    prepared.orientation = size ? size->orientation : 1;
    prepared.pass = 0;
    if (const std::optional<QString> failure = preparePass(prepared))
        return Verdict { PhotoOutcome::Failed, *failure };
    return std::nullopt;
}

int EraseRun::passCount() const
{
    return m_settings.recipe ? int(m_settings.recipe->passes.size()) : 0;
}

std::optional<QString> EraseRun::preparePass(Prepared& prepared) const
{
    for (; prepared.pass < passCount(); ++prepared.pass) {
        std::variant<Inpainter::Prepared, QString> outcome = EraseReplay::preparePass(
            std::move(prepared.erase.image), prepared.orientation, m_settings.recipe->passes[prepared.pass]);
        if (const auto* problem = std::get_if<QString>(&outcome))
            return QCoreApplication::translate("Kestro", "Erasing failed: ") + *problem;
        prepared.erase = std::get<Inpainter::Prepared>(std::move(outcome));
        if (!prepared.erase.painted.isEmpty())
            return std::nullopt;
        // Nothing painted: the photo goes on as it is.
        PixelImage unchanged = std::move(prepared.erase.image);
        prepared.erase = {};
        prepared.erase.image = std::move(unchanged);
    }
    return std::nullopt;
}

void EraseRun::erase(Prepared prepared)
{
    const size_t index = prepared.index;
    QByteArray answer;
    const bool replay = m_settings.recipe != nullptr;
    // A recipe whose passes paint nothing is done without the network.
    const bool forward = !replay || prepared.pass < passCount();
    std::optional<QString> failure;
    if (forward)
        failure = erasing([&] { answer = Inpainter::predict(prepared.erase, *m_network); });
    std::unique_lock lock(m_mutex);
    if (endsHere(lock, prepared, failure))
        return;
    if (replay && forward) {
        m_passes.start([this, prepared = std::move(prepared), answer = std::move(answer)]() mutable {
            afterPass(std::move(prepared), answer);
        });
        return;
    }
    ++m_writing;
    m_pool.start([this, index, erase = std::move(prepared.erase), answer = std::move(answer),
                     replay]() mutable { write(index, std::move(erase), answer, replay); },
        1); // before more reading
}

// A photo whose erase can't go on (it failed, or the run stopped or was
// interrupted) is settled and its memory handed back off the lock.
bool EraseRun::endsHere(std::unique_lock<std::mutex>& lock, Prepared& prepared, const std::optional<QString>& failure)
{
    if (!m_stopped && !m_interrupted && !failure)
        return false;
    if (m_stopped || m_interrupted)
        settle(prepared.index, PhotoOutcome::NotAttempted);
    else
        settle(prepared.index, PhotoOutcome::Failed, *failure);
    m_wake.notify_all();
    lock.unlock();
    prepared = {};
    return true;
}

void EraseRun::afterPass(Prepared prepared, const QByteArray& answer)
{
    // On its own core, beside the network's threads.
    const RowsOnThisThread alone;
    const size_t index = prepared.index;
    // The passes one after another, each on the result of the one before, as
    // the editor's Apply runs them.
    std::optional<QString> failure = erasing([&] {
        PixelImage result = Inpainter::finish(std::move(prepared.erase), answer);
        prepared.erase = {};
        prepared.erase.image = std::move(result);
    });
    if (!failure) {
        ++prepared.pass;
        failure = preparePass(prepared);
    }
    std::unique_lock lock(m_mutex);
    if (endsHere(lock, prepared, failure))
        return;
    if (prepared.pass < passCount()) {
        m_ready.push_front(std::move(prepared));
    } else {
        ++m_writing;
        m_pool.start(
            [this, index, erase = std::move(prepared.erase)]() mutable { write(index, std::move(erase), {}, true); },
            1); // before more reading
    }
    m_wake.notify_all();
}

void EraseRun::write(size_t index, Inpainter::Prepared prepared, const QByteArray& answer, bool replayed)
{
    {
        // A write that had not started when the disk was found full, or the
        // signal came, is not attempted.
        std::lock_guard lock(m_mutex);
        if (m_stopped || m_interrupted || m_settledOne[index]) {
            --m_writing;
            settle(index, PhotoOutcome::NotAttempted);
            m_wake.notify_all();
            return;
        }
        m_inWrite[index] = 1;
        ++m_writersBusy;
    }
    // On its own core, beside the network's threads.
    const RowsOnThisThread alone;
    const EraseTask& task = m_tasks[index];
    PixelImage result;
    std::optional<QString> failure;
    if (replayed)
        result = std::move(prepared.image);
    else
        failure = erasing([&] { result = Inpainter::finish(std::move(prepared), answer); });
    bool full = false;
    if (!failure)
        failure = makeFolderOf(task.output);
    if (!failure) {
        const std::optional<ImageWriter::WriteError> error
            = ImageWriter::write(result, m_metadata[index], task.output, m_settings.output);
        if (error) {
            failure = error->message;
            full = isDiskFull(error->systemError);
        }
    }
    result = {};
    std::lock_guard lock(m_mutex);
    --m_writing;
    --m_writersBusy;
    m_inWrite[index] = 0;
    if (failure && !full && (m_stopped || m_interrupted)) {
        settle(index, PhotoOutcome::NotAttempted);
    } else if (failure) {
        settle(index, PhotoOutcome::Failed, *failure);
        if (full && !m_stopped && !m_interrupted) {
            m_stopped = true;
            m_report->stopped(Console::systemError(ENOSPC));
        }
    } else {
        settle(index, PhotoOutcome::Written);
        if (m_metadata[index].bitsPerChannel > 8)
            m_report->warn(EraseTexts::tr("%1: the photo has %2 bits per channel; %3 has 8")
                               .arg(Console::name(task.photo))
                               .arg(m_metadata[index].bitsPerChannel)
                               .arg(Console::name(task.output)));
    }
    m_wake.notify_all();
}

void EraseRun::settle(size_t index, PhotoOutcome::Status status, const QString& message, bool expected)
{
    if (m_settledOne[index])
        return;
    m_settledOne[index] = 1;
    m_pixelsHeld -= m_reserved[index];
    m_reserved[index] = 0;
    ++m_settled;
    const EraseTask& task = m_tasks[index];
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - m_started[index];
    PhotoOutcome outcome { task.photo, task.mask, task.output, status, message, seconds.count(), false };
    // A skip asked for is news only when verbose.
    outcome.expected = status == PhotoOutcome::Skipped && expected;
    if (m_report)
        m_report->record(outcome);
    else
        m_held.push_back(outcome);
}
