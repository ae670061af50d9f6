#include "ProgressReport.h"

#include "EraseTexts.h"

#include <QCoreApplication>

namespace {

QString clockText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const QString minutes = QStringLiteral("%1:%2")
                                .arg((seconds / 60) % 60, hours ? 2 : 1, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours ? QString::number(hours) + QLatin1Char(':') + minutes : minutes;
}

void put(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

ProgressReport::ProgressReport(int total, bool bar, std::FILE* out, std::FILE* err)
    : m_total(total)
    , m_bar(bar)
    , m_out(out)
    , m_err(err)
{
    m_clock.start();
    if (!m_bar)
        return;
    std::lock_guard lock(m_mutex);
    drawBar();
    m_clockThread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_tick.wait_for(lock, std::chrono::seconds(1), [this] { return m_finished; }))
            drawBar();
    });
}

ProgressReport::~ProgressReport()
{
    finish();
}

void ProgressReport::succeeded(const QString& photo, const QString& output)
{
    std::lock_guard lock(m_mutex);
    ++m_done;
    if (m_bar)
        drawBar();
    else
        put(m_out, EraseTexts::tr("%1: written to %2\n").arg(photo, output));
}

void ProgressReport::failed(const QString& photo, const QString& reason)
{
    std::lock_guard lock(m_mutex);
    ++m_done;
    ++m_failures;
    clearBar();
    put(m_err, QStringLiteral("kestro-erase: %1: %2\n").arg(photo, reason));
    if (m_bar)
        drawBar();
}

void ProgressReport::warn(const QString& text)
{
    std::lock_guard lock(m_mutex);
    clearBar();
    put(m_err, QStringLiteral("kestro-erase: ") + text + QLatin1Char('\n'));
    if (m_bar)
        drawBar();
}

void ProgressReport::finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        if (m_barShown)
            put(m_err, QStringLiteral("\n"));
        m_barShown = false;
    }
    m_tick.notify_all();
    if (m_clockThread.joinable())
        m_clockThread.join();
}

int ProgressReport::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void ProgressReport::drawBar()
{
    constexpr int width = 30;
    const int filled = m_total > 0 ? m_done * width / m_total : width;
    const qint64 elapsed = m_clock.elapsed() / 1000;
    QString line = QStringLiteral("\r\033[K[") + QString(filled, QLatin1Char('#'))
        + QString(width - filled, QLatin1Char('.')) + QStringLiteral("] ")
        + EraseTexts::tr("%1 of %2 photos, %3 elapsed").arg(m_done).arg(m_total).arg(clockText(elapsed));
    if (m_done > 0 && m_done < m_total) {
        const qint64 left = m_clock.elapsed() * (m_total - m_done) / m_done / 1000;
        line += EraseTexts::tr(", about %1 left").arg(clockText(left));
    }
    put(m_err, line);
    m_barShown = true;
}

void ProgressReport::clearBar()
{
    if (m_barShown)
        put(m_err, QStringLiteral("\r\033[K"));
    m_barShown = false;
}
