// One run of the program, as every host gives it: the machine built with
// the test settings, the stop signals caught, the program run at the host's
// console, the reason it stopped recorded, and that reason turned into the
// process's exit status by one table, the one docs/ways-out.md gives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/stop_signals.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::host {

// Every way out of every host.
enum class stop_cause {
    program_returned,  // the program ended itself: a quit key, an allocation failure
    run_complete,      // the host had no more to do: the frames asked for, the keys scripted
    window_closed,     // the window was closed, or the window drawn into went away
    break_typed,       // Ctrl-C or Ctrl-Break typed
    stop_signal,       // SIGINT, SIGTERM or SIGHUP
    terminal_gone,     // the terminal hung up, or stopped taking output
    output_failed,     // an output (the trace, a file, standard output) could not be written
    host_failed,       // the host cannot start or go on: no display, not a terminal, an unusable window
    usage_error,       // a bad command line
};

// How a run ended: the cause, and what its status depends on.
struct run_end {
    stop_cause cause = stop_cause::program_returned;
    int program_status = 0;  // program_returned: what the program returned
    int signal_number = 0;   // stop_signal: which signal
};

// The exit status for each way out.
int exit_status(const run_end& end);
inline int exit_status(stop_cause cause) { return exit_status(run_end{cause}); }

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

// How the machine is set up before the program starts.
struct machine_settings {
    std::optional<std::int64_t> clock_seconds;  // a fixed calendar clock; none: the real time
    std::vector<int> failing_allocations;       // allocations (0 for the program's first) that fail

    // From the environment, for tests and for trying the failures by hand:
    // IFSDRIFT_TEST_CLOCK=SECONDS, IFSDRIFT_TEST_FAIL_ALLOCATION=N[,N]...
    // (each ignored when malformed).
    static machine_settings from_environment();
};

class session {
public:
    // Builds the machine and catches the stop signals (before a host takes
    // the screen, so that no signal can leave it taken).
    explicit session(const machine_settings& settings = machine_settings::from_environment(),
                     interrupted_calls calls = interrupted_calls::return_early);
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    pc::machine& machine() { return *machine_; }

    // Runs the program with host at its console, to its end. A stop signal
    // that came as the program was ending counts as its end too.
    void run(pc::console_host& host, frame_observer* observer = nullptr);

    // Ends the program at its next console call, for this reason (after the
    // run, only records the reason: a failure to write what it left).
    void stop(stop_cause cause);
    // Notices a stop signal and ends the program for it; whether the
    // program is to end at its next console call, for any reason.
    bool stopping();
    // Types a key as the keyboard does: a full buffer drops it. DOS breaks on
    // a Ctrl-C when it reaches the head of the buffer; one that finds the
    // buffer full could never get there, so it breaks at once. break_cause is
    // what such a break counts as: a person's Ctrl-C, or the end of a script.
    void type_key(pc::keystroke key, stop_cause break_cause = stop_cause::break_typed);

    // The stop signal that ended the run, or 0.
    int signal_number() const;
    // After run(): how the run ended, and the exit status for it.
    run_end end() const;
    int exit_status() const { return host::exit_status(end()); }

    // After the host has restored the screen: writes what the program wrote
    // to standard output, then report (the --stats figures) to standard
    // error; returns the exit status.
    int finish(std::string_view report = {});

private:
    std::unique_ptr<pc::machine> machine_;
    pc::run_result result_;
    stop_record stops_;
};

// Writes text to standard output and flushes it; false when that fails.
bool write_program_output(std::string_view text);

}  // namespace ifsdrift::host
