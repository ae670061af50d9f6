#include "Interruption.h"

#include "image/ImageWriter.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

int wakePipe[2] = { -1, -1 };
// What the first signal does: end the process, quit a loop, or go to the run.
enum Mode { EndAtOnce, QuitLoop, HandOver };
std::atomic<int> mode { EndAtOnce };
std::atomic<int> received { 0 };

[[noreturn]] void endAs(int signal)
{
    ImageWriter::removeUnfinished();
    // The default action must be back before raise(), or handle() would run again instead of the
    // process dying by the signal.
    std::signal(signal, SIG_DFL);
    // Inside the handler the signal is blocked until it returns.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    ::_exit(128 + signal);
}

void handle(int signal)
{
    int none = 0;
    const int now = mode.load();
    if (now != EndAtOnce && received.compare_exchange_strong(none, signal)) {
        // At once, so what is on the disk is what the run will have finished.
        if (now == HandOver)
            ImageWriter::removeUnfinished();
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
        return;
    }
    endAs(signal);
}

} // namespace

namespace Interruption {

void install()
{
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

QuitsLoop::QuitsLoop(QEventLoop& loop)
{
    if (wakePipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, &loop);
    QObject::connect(notifier, &QSocketNotifier::activated, &loop, [&loop] { loop.quit(); });
    mode.store(QuitLoop);
    // A signal that came just before the notifier existed is not lost.
    if (received.load() != 0)
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

QuitsLoop::~QuitsLoop()
{
    mode.store(EndAtOnce);
}

HandsOver::HandsOver(std::function<void(int signal)> interrupted)
{
    if (wakePipe[0] < 0)
        return;
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0)
        return;
    mode.store(HandOver);
    m_thread = std::thread([this, interrupted = std::move(interrupted)] {
        pollfd waits[2] = { { wakePipe[0], POLLIN, 0 }, { m_stop, POLLIN, 0 } };
        for (;;) {
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // A signal that came as the run ended is still told.
            if (waits[0].revents & POLLIN)
                break;
            if (waits[1].revents)
                return;
        }
        const int signal = received.load();
        interrupted(signal);
        endAs(signal);
    });
}

HandsOver::~HandsOver()
{
    if (!m_thread.joinable())
        return;
    mode.store(EndAtOnce);
    const eventfd_t one = 1;
    [[maybe_unused]] const int written = ::eventfd_write(m_stop, one);
    m_thread.join();
    ::close(m_stop);
}

int pending()
{
    return received.load();
}

void endIfPending()
{
    if (const int signal = received.load())
        endAs(signal);
}

void end(int signal)
{
    endAs(signal);
}

QString describe(int signal)
{
    return QString::fromLocal8Bit(::strsignal(signal));
}

} // namespace Interruption
