/*
 * Turns a caught signal into an immediate end or a request that a waiting loop quit. While
 * deferring is set, the handler keeps the first signal in received and writes a byte to a pipe
 * whose read end a QSocketNotifier watches; otherwise it goes straight to endAs(). Nothing resets
 * received, so pending() stays nonzero after the loop and endIfPending() can still end the process
 * by that signal.
 */
#include "Interruption.h"

#include "image/ImageWriter.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int wakePipe[2] = { -1, -1 };
std::atomic<bool> deferring { false };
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
    // The exchange succeeds only from 0: after a SIGINT, a SIGTERM finds 2 there and falls through
    // to endAs().
    if (deferring.load() && received.compare_exchange_strong(none, signal)) {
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
    deferring.store(true);
    // A signal that came just before the notifier existed is not lost.
    if (received.load() != 0)
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

QuitsLoop::~QuitsLoop()
{
    deferring.store(false);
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

} // namespace Interruption
