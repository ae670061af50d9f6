#pragma once

class QEventLoop;

// What SIGINT, SIGTERM and SIGHUP do to kestro-erase. Outside a waiting event
// loop the handler removes the photos being written and ends the process as
// the signal would. While the network is fetched or installed the signal ends
// that event loop instead, so the files the download and the install were
// writing are removed by their owner before the process ends the same way.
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

// The signal that quit a loop, or 0.
int pending();

// Ends the process as the pending signal would have; returns when none is pending.
void endIfPending();

} // namespace Interruption
