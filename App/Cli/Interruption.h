#pragma once

class QEventLoop;

#include <QString>

#include <functional>
#include <thread>

// What SIGINT, SIGTERM and SIGHUP do to kestro-erase. By default the handler
// removes the photos being written and ends the process as the signal would.
// While the network is fetched or installed the signal ends that event loop
// instead, so the files the download and the install were writing are removed
// by their owner before the process ends the same way. While photos are
// erased, the photos being written are removed and the run is handed the
// signal, to tell what became of every photo before it ends.
namespace Interruption {

// Once, before anything is written.
void install();

// While it lives, a signal quits `loop` (on the GUI thread) instead of ending
// the process; a second signal ends it at once.
class QuitsLoop {
public:
    explicit QuitsLoop(QEventLoop& loop);
    ~QuitsLoop();
    QuitsLoop(const QuitsLoop&) = delete;
    QuitsLoop& operator=(const QuitsLoop&) = delete;
};

// While it lives, the first signal removes the temporary files of the writes
// under way (later writes fail before they make one) and is handed to
// `interrupted` on a thread of its own, after which the process ends as the
// signal would; a second signal ends it at once. The destructor waits for
// `interrupted` when it runs.
class HandsOver {
public:
    explicit HandsOver(std::function<void(int signal)> interrupted);
    ~HandsOver();
    HandsOver(const HandsOver&) = delete;
    HandsOver& operator=(const HandsOver&) = delete;

private:
    int m_stop = -1;
    std::thread m_thread;
};

// The signal that quit a loop or was handed over, or 0.
int pending();

// Ends the process as the pending signal would have; returns when none is pending.
void endIfPending();

// Ends the process as `signal` would, its photos being written removed first.
[[noreturn]] void end(int signal);

// The system's name of a signal ("Interrupt").
QString describe(int signal);

} // namespace Interruption
