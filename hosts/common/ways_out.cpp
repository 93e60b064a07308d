/*
 * While a run lasts, stop_record keeps the first signal, the first failure and the first request
 * apart. Its end() then weighs them against the program's result, and how_process_ends turns the
 * chosen cause into a status or a signal for end_process. As the choice waits for end(), a signal
 * recorded late still outranks an earlier failure.
 */
#include "hosts/common/ways_out.hpp"

#include <csignal>

#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::host {

process_end how_process_ends(const run_end& end) {
    switch (end.cause) {
    case stop_cause::program_returned: return {end.program_status};
    case stop_cause::run_complete: return {0};
    case stop_cause::window_closed: return {0};
    // A key, not a signal: the status a shell gives for Ctrl-C.
    case stop_cause::break_typed: return {128 + SIGINT};
    // SIGTERM, number 15, gives status 143 and signal 15; end_process returns the status only if
    // raising the signal did not end the process.
    case stop_cause::stop_signal: return {128 + end.signal_number, end.signal_number};
    // Seen as input or output ending, not as SIGHUP (that one counts as a signal).
    case stop_cause::terminal_gone: return {128 + SIGHUP};
    case stop_cause::output_failed: return {1};
    case stop_cause::replay_diverged: return {1};
    case stop_cause::host_failed: return {1};
    case stop_cause::usage_error: return {2};
    }
    return {1};
}

int end_process(const process_end& end) {
    if (end.signal_number != 0) end_by_signal(end.signal_number);
    return end.status;
}

void stop_record::record(stop_cause cause) {
    if (cause == stop_cause::terminal_gone || cause == stop_cause::output_failed || cause == stop_cause::replay_diverged) {
        if (!failure_) failure_ = cause;
    } else if (!request_) {
        request_ = cause;
    }
}

run_end stop_record::end(const pc::run_result& result) const {
    if (signal_ != 0) return {stop_cause::stop_signal, 0, signal_};
    if (failure_) return {*failure_};
    if (!result.ended_by_break) return {stop_cause::program_returned, result.status};
    // A break with no request recorded counts as run_complete, so status 0.
    return {request_.value_or(stop_cause::run_complete)};
}

}  // namespace ifsdrift::host
