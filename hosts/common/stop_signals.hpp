// SIGINT, SIGTERM and SIGHUP turned into a flag that a host reads at the
// program's next console poll, where it raises a break request.
#pragma once

namespace ifsdrift::host {

// What a stop signal does to a system call it interrupts.
enum class interrupted_calls {
    return_early,  // EINTR: a host's wait returns, so that the signal is seen at once
    resume,        // SA_RESTART: a write to a full pipe goes on, and nothing written is lost
};

void install_stop_signals(interrupted_calls calls = interrupted_calls::return_early);
// The signal that arrived, or 0.
int stop_signal();

}  // namespace ifsdrift::host
