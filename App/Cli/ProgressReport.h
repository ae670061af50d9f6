#pragma once

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// How one photo of a run ended.
struct PhotoOutcome {
    enum Status { Written, Skipped, Failed, NotAttempted };
    QString photo;
    QString mask;
    QString output;
    Status status = Failed;
    QString message; // why it was skipped or failed; empty when written
    double seconds = 0; // from reading it to settling it
    bool expected = false; // a skip the user asked for (--skip-existing): said only when verbose
};

// What a run tells its user. Every photo written is one line on stdout ("…:
// written to …") and every failure one line on stderr, naming the photo; on a
// terminal one progress bar for the run on stderr (photos written, skipped and
// failed, elapsed, remaining estimate); a batch ends with a line of counts.
// With a report stream, one JSON object a line for each photo. Thread-safe.
class ProgressReport {
public:
    enum class Verbosity { Quiet, Normal, Verbose };
    struct Options {
        bool bar = false; // stderr is a terminal
        Verbosity verbosity = Verbosity::Normal;
        bool summary = false; // end with the counts (a batch)
        std::FILE* out = stdout;
        std::FILE* err = stderr;
        std::FILE* json = nullptr;
    };

    ProgressReport(int total, Options options);
    // The one-photo form of the tests: a bar or not, no summary.
    ProgressReport(int total, bool bar, std::FILE* out = stdout, std::FILE* err = stderr);
    ~ProgressReport();

    void record(const PhotoOutcome& outcome);
    void succeeded(const QString& photo, const QString& output);
    void failed(const QString& photo, const QString& reason);
    // A warning about one photo or the whole run.
    void warn(const QString& text);
    // The run stopped early; `reason` says why, and the count not attempted follows.
    void stopped(const QString& reason);
    // A signal ended the run; `signal` names it, and the count not attempted follows.
    void interrupted(const QString& signal);
    // Stops the bar's clock, ends its line and prints the counts.
    void finish();

    int failures() const;
    int notAttempted() const;

private:
    void drawBar();
    void clearBar();
    void line(std::FILE* stream, const QString& text);
    void writeJson(const PhotoOutcome& outcome);

    const int m_total;
    const Options m_options;
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    int m_written = 0;
    int m_skipped = 0;
    int m_failures = 0;
    int m_notAttempted = 0;
    QString m_stopReason;
    QString m_signal;
    bool m_barShown = false;
    bool m_finished = false;
    // Redraws the bar every second, so its clock moves while a photo takes long.
    std::condition_variable m_tick;
    std::thread m_clockThread;
};
