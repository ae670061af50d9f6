#pragma once

#include "ErasePlan.h"
#include "ProgressReport.h"
#include "erase/EraseRecipe.h"
#include "erase/Inpainter.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"
#include "image/PixelImage.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class LamaNetwork;

struct EraseSettings {
    int jobs = 3; // threads that read and write photos, each on a core the network leaves it
    ImageWriter::Options output;
    bool skipExisting = false; // an output that appeared since the plan is skipped, not failed
    // Photos in memory at once, in pixels; one photo larger than this still runs alone.
    qint64 pixelsInFlight = qint64(1) << 30;
    // Every photo gets these passes instead of a mask of its own; none: masks.
    const EraseRecipe* recipe = nullptr;
    bool scalePasses = false; // photos of the recipe's shape at another size take them scaled
};

// Erases a list of photos with one network: photos are read and written on
// `jobs` threads while the network erases one photo at a time on the calling
// thread. The pixel work of an erase (the crop, its scaling, the blend) is
// the readers' and writers', so the calling thread runs forwards and little
// else. A recipe's photo goes back to the network for each of its passes,
// the pixel work between two passes done on a thread of its own while the
// network runs another photo's pass. Reading starts while the network is
// still being loaded; what becomes of each photo goes to the report once the
// run has one, as soon as it is known. A full output disk stops the run: the photos not yet written are not
// attempted.
class EraseRun {
public:
    explicit EraseRun(EraseSettings settings);
    // Waits for the reads under way; a run never given its network ends here.
    ~EraseRun();

    // Starts reading the first photos.
    void start(const std::vector<EraseTask>& tasks);
    // Erases and writes every photo of start()'s. `network` may be null when
    // no task needs it (every one failed or is skipped before reading).
    void run(const LamaNetwork* network, ProgressReport& report);
    // From any thread, once a signal removed the temporary files: every photo
    // not being written now is not attempted, and those being written end as
    // they do (written when their file was in place before the signal). Returns
    // once all of them are told to `report`, which run() may not have had yet.
    void interrupt(ProgressReport& report);

private:
    // A photo read, checked and brought to the network's size, waiting for it.
    struct Prepared {
        size_t index = 0;
        // A recipe's photo: the erase of pass `pass`; once every pass is
        // done, erase.image alone, the result.
        Inpainter::Prepared erase;
        int pass = 0;
        int orientation = 1; // turns the recipe's passes upright on the photo
    };

    void feedReaders(std::unique_lock<std::mutex>& lock);
    void read(size_t index);
    struct Verdict {
        PhotoOutcome::Status status = PhotoOutcome::Failed;
        QString message;
        bool expected = false; // a skip asked for
    };
    std::optional<Verdict> prepare(size_t index, Prepared& prepared) const;
    std::optional<Verdict> prepareReplay(size_t index, Prepared& prepared) const;
    // Prepares the recipe's pass `prepared.pass`, or the first one after it
    // that paints anything; past the last, erase.image is the result. Why not.
    std::optional<QString> preparePass(Prepared& prepared) const;
    int passCount() const;
    // Runs the network once on a blank picture while the first photos are
    // read, so that the runtime's set-up for this thread is done before the
    // first forward; given up as soon as a read ends.
    void warmUp(std::unique_lock<std::mutex>& lock);
    void erase(Prepared prepared);
    // A recipe's pass ended with the network's answer: blends it in and
    // prepares the next pass, or hands the photo to its writer.
    void afterPass(Prepared prepared, const QByteArray& answer);
    bool endsHere(std::unique_lock<std::mutex>& lock, Prepared& prepared, const std::optional<QString>& failure);
    // `replayed`: prepared.image is the result already.
    void write(size_t index, Inpainter::Prepared prepared, const QByteArray& answer, bool replayed = false);
    // Ends one photo, once: frees its share of memory and tells the report. Locked.
    void settle(size_t index, PhotoOutcome::Status status, const QString& message = {}, bool expected = false);
    // Settles every photo not started yet (and those read but not erased) as not attempted. Locked.
    void abandonTheRest();

    const LamaNetwork* m_network = nullptr;
    const EraseSettings m_settings;
    ProgressReport* m_report = nullptr;
    // What became of photos before the run had its report.
    std::vector<PhotoOutcome> m_held;
    QThreadPool m_pool;
    // The pixel work between a recipe's passes: its own thread, so that a
    // read under way never holds up a photo's next pass.
    QThreadPool m_passes;

    std::vector<EraseTask> m_tasks;
    std::vector<ImageCodec::Metadata> m_metadata;
    std::vector<qint64> m_reserved;
    std::vector<std::chrono::steady_clock::time_point> m_started;
    std::vector<char> m_settledOne; // by photo: told to the report (or held for it)
    std::vector<char> m_inWrite; // by photo: its writer has started

    std::mutex m_mutex;
    std::condition_variable m_wake;
    size_t m_next = 0;
    // The photos before it have their metadata read.
    size_t m_measured = 0;
    size_t m_settled = 0;
    int m_reading = 0;
    int m_writing = 0; // writes handed to the pool and not ended
    int m_writersBusy = 0; // of those, the ones started
    std::atomic<bool> m_readOne { false }; // a read has ended, for the warm-up to give way
    qint64 m_pixelsHeld = 0;
    bool m_stopped = false; // the output disk is full
    bool m_interrupted = false; // a signal came
    // A recipe's photo back for its next pass goes first, so the photos
    // under way finish (and free their memory) before others begin.
    std::deque<Prepared> m_ready;
};
