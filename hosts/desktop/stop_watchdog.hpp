// A stop signal ends the process within about a second, whatever the
// display server does. The host takes a stop at the program's next poll, but
// a server that has stopped answering (stopped, or at the far end of an
// ssh -X link gone dead) holds the run inside a call to it for ever. The
// watchdog then ends the run in the run thread's place: it finishes the
// session (the replay written, the program's output and --stats) and ends
// the process by the signal. The window needs nothing restored: the server
// drops a dead client's windows.
//
// The run's state is the run thread's own: it holds the watchdog's lock and
// lets go of it only while it is inside a call to the display server
// (display_call), which touches none of that state; so the watchdog never
// finishes a run half way through a step.
#pragma once

#include <functional>
#include <thread>

namespace ifsdrift::desktop {

class stop_watchdog {
public:
    // Made on the run's thread, after the stop signals are caught. finish
    // ends the process by the stop signal; it runs on the watchdog's thread.
    explicit stop_watchdog(std::function<void()> finish);
    // Disarmed: the run's thread ends the process itself.
    ~stop_watchdog();
    stop_watchdog(const stop_watchdog&) = delete;
    stop_watchdog& operator=(const stop_watchdog&) = delete;

private:
    void watch();

    std::function<void()> finish_;
    int disarm_[2] = {-1, -1};  // a pipe: readable once disarmed
    std::thread thread_;
};

// Around a call that may wait on the display server and touches nothing of
// the run's state: while it lasts, an armed watchdog may end the process.
// Nests; does nothing on another thread or with no watchdog armed.
class display_call {
public:
    display_call();
    ~display_call();
    display_call(const display_call&) = delete;
    display_call& operator=(const display_call&) = delete;

private:
    bool released_ = false;
};

}  // namespace ifsdrift::desktop
