// The editor's launch times, seen from inside: the kernel's start time of the
// process against the clock at the first frame and at ready.

#include "LaunchReport.h"

#include "KestroApp.h"
#include "editor/KestroModel.h"
#include "provisioning/ModelManager.h"

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

// Waits for the window's first paint; the frame reaches the screen when the
// paint returns, so the callback runs from the event loop just after it.
class FirstPaintFilter : public QObject {
public:
    FirstPaintFilter(QWidget& window, std::function<void()> shown)
        : QObject(&window)
        , m_shown(std::move(shown))
    { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), [shown = std::move(m_shown)] { shown(); });
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_shown;
};

// Prints `what` with the time; ends the process if the report asked to end at `point`.
void report(const QByteArray& what, const QByteArray& point, const QByteArray& endAt)
{
    std::fprintf(stderr, "%s %.3f\n", what.constData(), LaunchReport::secondsSinceStart());
    std::fflush(stderr);
    if (endAt == point)
        std::_Exit(0);
}

} // namespace

namespace LaunchReport {

void afterFirstFrame(QWidget& window, std::function<void()> shown)
{
    window.installEventFilter(new FirstPaintFilter(window, std::move(shown)));
}

void watch(KestroApp& app)
{
    if (!qEnvironmentVariableIsSet("KESTRO_LAUNCH_REPORT"))
        return;
    const QByteArray endAt = qgetenv("KESTRO_LAUNCH_REPORT");
    afterFirstFrame(app.window(), [&app, endAt] {
        report("first-frame", "first-frame", endAt);
        ModelManager& lama = app.model().lama();
        // Ready may come before the first frame or after it; a failed load
        // ends the wait as well, said as such.
        auto reportReady = [&lama, endAt, done = false]() mutable {
            if (done)
                return;
            if (lama.state().kind == ModelManager::State::Failed) {
                done = true;
                report("failed (" + lama.state().failure.toUtf8() + ")", "ready", endAt);
            } else if (lama.state().kind == ModelManager::State::Ready && lama.model()) {
                done = true;
                report("ready", "ready", endAt);
            }
        };
        reportReady();
        QObject::connect(&lama, &ModelManager::changed, &lama, reportReady);
    });
}

double secondsSinceStart()
{
    // Field 22 of /proc/self/stat: the start, in clock ticks since boot.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return 0;
    const double started = fields.at(19).toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

} // namespace LaunchReport
