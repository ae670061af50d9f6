#pragma once

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// What a run tells its user. On a terminal: one progress bar for the run
// (photos done, elapsed, remaining estimate) on stderr; otherwise one line per
// photo on stdout. Every failure is one line on stderr, naming the photo.
// Thread-safe.
class ProgressReport {
public:
    // `bar`: draw the bar (stderr is a terminal).
    ProgressReport(int total, bool bar, std::FILE* out = stdout, std::FILE* err = stderr);
    ~ProgressReport();

    void succeeded(const QString& photo, const QString& output);
    void failed(const QString& photo, const QString& reason);
    // A warning about the whole run, such as a trusted network of another digest.
    void warn(const QString& text);
    // Stops the bar's clock and ends its line.
    void finish();

    int failures() const;

private:
    void drawBar();
    void clearBar();

    const int m_total;
    const bool m_bar;
    std::FILE* m_out;
    std::FILE* m_err;
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    int m_done = 0;
    int m_failures = 0;
    bool m_barShown = false;
    bool m_finished = false;
    // Redraws the bar every second, so its clock moves while a photo takes long.
    std::condition_variable m_tick;
    std::thread m_clockThread;
};
