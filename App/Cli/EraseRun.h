#pragma once

#include "ErasePlan.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"
#include "image/PixelImage.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

class LamaNetwork;
class ProgressReport;

struct EraseSettings {
    int jobs = 2; // threads that read and write photos
    ImageWriter::Options output;
    // Photos in memory at once, in pixels; one photo larger than this still runs alone.
    qint64 pixelsInFlight = qint64(1) << 30;
};

// Erases a list of photos with one network: photos are read and written on
// `jobs` threads while the network erases one photo at a time on the calling
// thread. Each result goes to the report as it is known.
class EraseRun {
public:
    EraseRun(const LamaNetwork& network, EraseSettings settings, ProgressReport& report);
    ~EraseRun();

    void run(const std::vector<EraseTask>& tasks);

private:
    // A photo read and checked, waiting for the network.
    struct Prepared {
        size_t index = 0;
        PixelImage photo;
        QByteArray mask;
    };

    void feedReaders(std::unique_lock<std::mutex>& lock);
    void read(size_t index);
    std::optional<QString> prepare(size_t index, Prepared& prepared) const;
    void erase(Prepared prepared);
    void write(size_t index, const PixelImage& result);
    // Ends one photo: frees its share of memory and tells the report. Locked.
    void settle(size_t index, const std::optional<QString>& failure);

    const LamaNetwork& m_network;
    const EraseSettings m_settings;
    ProgressReport& m_report;
    QThreadPool m_pool;

    std::vector<EraseTask> m_tasks;
    std::vector<ImageCodec::Metadata> m_metadata;
    std::vector<qint64> m_reserved;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    size_t m_next = 0;
    size_t m_settled = 0;
    int m_reading = 0;
    int m_writing = 0;
    qint64 m_pixelsHeld = 0;
    std::deque<Prepared> m_ready;
};
