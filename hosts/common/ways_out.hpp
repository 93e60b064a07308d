// Every way out of every host, and the one table from how a run ended to
// how the process ends (an exit status, or the signal that stopped it): the
// table docs/ways-out.md gives.
#pragma once

#include <optional>

#include "machine/machine.hpp"

namespace ifsdrift::host {

// Every way out of every host.
enum class stop_cause {
    program_returned,  // the program ended itself: a quit key, an allocation failure
    run_complete,      // the host had no more to do: the frames asked for, the keys scripted
    window_closed,     // the window was closed, or the window drawn into went away
    break_typed,       // Ctrl-C or Ctrl-Break typed
    stop_signal,       // a signal whose default action ends the process: the process ends by it
    terminal_gone,     // the terminal hung up, or stopped taking output
    output_failed,     // an output (the trace, a file, standard output) could not be written
    replay_diverged,   // a replay's last screen is not the one recorded
    host_failed,       // the host cannot start or go on: no display, not a terminal, an unusable window
    usage_error,       // a bad command line
};

// How a run ended: the cause, and what its status depends on.
struct run_end {
    stop_cause cause = stop_cause::program_returned;
    int program_status = 0;  // program_returned: what the program returned
    int signal_number = 0;   // stop_signal: which signal
};

// How the process ends: with an exit status, or killed by a signal, so that
// a parent sees WIFSIGNALED with it (a shell shows 128 + N either way).
struct process_end {
    int status = 0;         // the exit status; with a signal, what a shell shows for it
    int signal_number = 0;  // not 0: the process ends by this signal's default action
};

// How the process ends for each way out.
process_end how_process_ends(const run_end& end);
// The exit status for a way out that is never a signal.
inline int exit_status(stop_cause cause) { return how_process_ends(run_end{cause}).status; }

// Ends the process as end says, once everything is restored and written:
// raises the signal again with its default action, or returns the exit
// status for main to return.
int end_process(const process_end& end);

// What a host saw while the program ran, and which of it decides the end: a
// stop signal beats everything; a failure from outside (terminal_gone,
// output_failed) beats the program's own end; the program's own end beats a
// request to stop that it never reached; among the requests (run_complete,
// window_closed, break_typed) the first counts.
class stop_record {
public:
    void record(stop_cause cause);
    void record_signal(int signal_number) {
        if (signal_ == 0) signal_ = signal_number;
    }
    int signal_number() const { return signal_; }
    run_end end(const pc::run_result& result) const;

private:
    std::optional<stop_cause> request_;
    std::optional<stop_cause> failure_;
    int signal_ = 0;
};

}  // namespace ifsdrift::host
