#pragma once

#include <functional>

class KestroApp;
class QWidget;

// When the editor's window first reaches the screen, and when the network is
// ready after it, for the launch benchmark (bench/launch-times) and for a
// developer who asks: with KESTRO_LAUNCH_REPORT set, both times, in seconds
// since the process started, go to standard error ("first-frame 0.214",
// "ready 0.861"). Its value "first-frame" or "ready" ends the process at that
// point, so that a timer of whole processes measures the launch up to it.
namespace LaunchReport {

// Calls `shown` once, on the GUI thread, right after `window` was first painted.
void afterFirstFrame(QWidget& window, std::function<void()> shown);

// Reports as above, if the variable asks for it.
void watch(KestroApp& app);

// Seconds since this process started, as the kernel counts it.
double secondsSinceStart();

} // namespace LaunchReport
