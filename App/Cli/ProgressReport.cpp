/*
 * Counts what became of each photo and tells it as text lines, a progress bar on the error stream
 * and, when asked, JSON. One mutex guards the counters, the bar's state and the final reasons,
 * since outcomes may come from several threads while a clock thread redraws the bar. record()
 * clears the bar, prints, writes the JSON and draws the bar again. finish() prints the closing
 * lines and ends the clock thread; the destructor calls it too, and a repeated call prints nothing
 * more.
 */
#include "ProgressReport.h"

#include "Console.h"
#include "EraseTexts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

QString clockText(qint64 seconds)
{
    // Minutes are padded to two digits only after an hour: 65 seconds gives 1:05, 3725 gives
    // 1:02:05.
    const qint64 hours = seconds / 3600;
    const QString minutes = QStringLiteral("%1:%2")
                                .arg((seconds / 60) % 60, hours ? 2 : 1, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours ? QString::number(hours) + QLatin1Char(':') + minutes : minutes;
}

using Console::put;

const char* statusName(PhotoOutcome::Status status)
{
    switch (status) {
    case PhotoOutcome::Written:
        return "written";
    case PhotoOutcome::Skipped:
        return "skipped";
    case PhotoOutcome::Failed:
        return "failed";
    case PhotoOutcome::NotAttempted:
        break;
    }
    return "not attempted";
}

} // namespace

ProgressReport::ProgressReport(int total, Options options)
    : m_total(total)
    , m_options(options)
{
    // Started before the first drawBar(), which reads the elapsed time.
    m_clock.start();
    if (!m_options.bar || m_options.verbosity == Verbosity::Quiet)
        return;
    std::lock_guard lock(m_mutex);
    drawBar();
    m_clockThread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        // The wait releases the mutex, so photos can be recorded between ticks. A timeout with
        // m_finished still false redraws, which keeps the elapsed time moving during a long photo;
        // once it is true the loop ends.
        while (!m_tick.wait_for(lock, std::chrono::seconds(1), [this] { return m_finished; }))
            drawBar();
    });
}

ProgressReport::ProgressReport(int total, bool bar, std::FILE* out, std::FILE* err)
    : ProgressReport(total, Options { bar, Verbosity::Normal, false, out, err, nullptr })
{ }

ProgressReport::~ProgressReport()
{
    finish();
}

void ProgressReport::record(const PhotoOutcome& outcome)
{
    std::lock_guard lock(m_mutex);
    const bool verbose = m_options.verbosity == Verbosity::Verbose;
    const bool quiet = m_options.verbosity == Verbosity::Quiet;
    switch (outcome.status) {
    case PhotoOutcome::Written:
        ++m_written;
        if (!quiet) {
            QString text
                = EraseTexts::tr("%1: written to %2").arg(Console::name(outcome.photo), Console::name(outcome.output));
            if (verbose)
                text += EraseTexts::tr(" (%1 s)").arg(outcome.seconds, 0, 'f', 1);
            line(m_options.out, text);
        }
        break;
    case PhotoOutcome::Skipped:
        ++m_skipped;
        // A skip that was asked for is told only in verbose mode, any other one unless the run is
        // quiet.
        if (verbose || (!quiet && !outcome.expected))
            line(m_options.err,
                QStringLiteral("kestro-erase: %1: ").arg(Console::name(outcome.photo))
                    + EraseTexts::tr("skipped: %1").arg(outcome.message));
        break;
    case PhotoOutcome::Failed:
        ++m_failures;
        // Printed whatever the verbosity, so a quiet run still names its failures.
        line(m_options.err, QStringLiteral("kestro-erase: %1: %2").arg(Console::name(outcome.photo), outcome.message));
        break;
    case PhotoOutcome::NotAttempted:
        // No line for each photo here: finish() gives the count with the reason for the stop, and
        // the JSON still gets its entry.
        ++m_notAttempted;
        break;
    }
    writeJson(outcome);
    // line() has reset m_barShown if it printed, so the options are what bring the bar back.
    if (m_barShown || (m_options.bar && !quiet))
        drawBar();
}

void ProgressReport::succeeded(const QString& photo, const QString& output)
{
    record({ photo, {}, output, PhotoOutcome::Written, {}, 0, false });
}

void ProgressReport::failed(const QString& photo, const QString& reason)
{
    record({ photo, {}, {}, PhotoOutcome::Failed, reason, 0, false });
}

void ProgressReport::warn(const QString& text)
{
    std::lock_guard lock(m_mutex);
    line(m_options.err, QStringLiteral("kestro-erase: ") + text);
    if (m_barShown)
        drawBar();
}

void ProgressReport::stopped(const QString& reason)
{
    std::lock_guard lock(m_mutex);
    // Only kept here; finish() prints it, when the count of photos not attempted is complete.
    m_stopReason = reason;
}

void ProgressReport::interrupted(const QString& signal)
{
    std::lock_guard lock(m_mutex);
    m_signal = signal;
}

void ProgressReport::finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        // Ends the bar's line, leaving its last state on the screen and starting the closing text
        // on a line of its own.
        if (m_barShown)
            put(m_options.err, QStringLiteral("\n"));
        m_barShown = false;
        if (!m_stopReason.isEmpty())
            put(m_options.err,
                QStringLiteral("kestro-erase: ")
                    + EraseTexts::tr("stopped (%1): %2 photos not attempted\n").arg(m_stopReason).arg(m_notAttempted));
        if (!m_signal.isEmpty())
            put(m_options.err,
                QStringLiteral("kestro-erase: ")
                    + EraseTexts::tr("interrupted (%1): %n photo(s) not attempted\n", nullptr, m_notAttempted)
                          .arg(m_signal));
        if (m_options.summary && m_options.verbosity != Verbosity::Quiet) {
            QString counts
                = EraseTexts::tr("%1 written, %2 skipped, %3 failed").arg(m_written).arg(m_skipped).arg(m_failures);
            if (m_failures > 0)
                counts += EraseTexts::tr(" (see above)");
            put(m_options.err, counts + QLatin1Char('\n'));
        }
    }
    // Done after the lock is released: the clock thread must take the mutex again to leave its
    // wait, so joining while holding it would never return.
    m_tick.notify_all();
    if (m_clockThread.joinable())
        m_clockThread.join();
}

int ProgressReport::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

int ProgressReport::notAttempted() const
{
    std::lock_guard lock(m_mutex);
    return m_notAttempted;
}

// One line on `stream`, with the bar out of its way.
void ProgressReport::line(std::FILE* stream, const QString& text)
{
    // The text may go to another stream than the bar, yet both can share a terminal, so the bar is
    // wiped first.
    clearBar();
    put(stream, text + QLatin1Char('\n'));
}

void ProgressReport::writeJson(const PhotoOutcome& outcome)
{
    if (!m_options.json)
        return;
    // Seconds are rounded to milliseconds: 1.23456 is written as 1.235.
    const QJsonObject object { { QStringLiteral("photo"), outcome.photo }, { QStringLiteral("mask"), outcome.mask },
        { QStringLiteral("output"), outcome.output },
        { QStringLiteral("status"), QString::fromLatin1(statusName(outcome.status)) },
        { QStringLiteral("message"), outcome.message },
        { QStringLiteral("seconds"), std::round(outcome.seconds * 1000) / 1000 } };
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), m_options.json);
    // Flushed after each object, so a program reading along sees every photo as it ends.
    std::fflush(m_options.json);
}

void ProgressReport::drawBar()
{
    if (!m_options.bar || m_options.verbosity == Verbosity::Quiet || m_finished)
        return;
    constexpr int width = 30;
    const int done = m_written + m_skipped + m_failures + m_notAttempted;
    // With 7 of 20 photos done, 7 * 30 / 20 fills 10 of the 30 cells. An empty run shows a full
    // bar instead of dividing by zero.
    const int filled = m_total > 0 ? done * width / m_total : width;
    const qint64 elapsed = m_clock.elapsed() / 1000;
    QString text = QStringLiteral("\r\033[K[") + QString(filled, QLatin1Char('#'))
        + QString(width - filled, QLatin1Char('.')) + QStringLiteral("] ")
        + EraseTexts::tr("%1 of %2 photos (%3 written, %4 skipped, %5 failed), %6 elapsed")
              .arg(done)
              .arg(m_total)
              .arg(m_written)
              .arg(m_skipped)
              .arg(m_failures)
              .arg(clockText(elapsed));
    // Needs one finished photo to divide by. The estimate assumes the rest go at the average pace
    // so far: 3 of 12 done after 60 seconds leaves 60 * 9 / 3, or 180 seconds, shown as 3:00.
    if (done > 0 && done < m_total) {
        const qint64 left = m_clock.elapsed() * (m_total - done) / done / 1000;
        text += EraseTexts::tr(", about %1 left").arg(clockText(left));
    }
    put(m_options.err, text);
    m_barShown = true;
}

void ProgressReport::clearBar()
{
    if (m_barShown)
        put(m_options.err, QStringLiteral("\r\033[K"));
    m_barShown = false;
}
