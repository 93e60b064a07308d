#include "hosts/render/renderer.hpp"

#include <unistd.h>

#include <csignal>

#include "hosts/common/outside_text.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::render {
namespace {

// The script is --keys and --frames, or the replay's. The seed is --seed or
// the replay's, else the real time: IFSDRIFT_TEST_CLOCK is ifsdrift's alone.
host::run_plan plan_for(const render_options& options) {
    host::run_plan plan;
    plan.seed = host::settle_seed(options.seed, options.replay, std::nullopt);
    if (options.replay) {
        host::play_back(plan, *options.replay);
    } else {
        plan.script = {options.keys, options.frames};
    }
    return plan;
}

}  // namespace

renderer::renderer(const render_options& options, const host::machine_settings& settings, std::FILE* trace,
                   std::FILE* progress)
    : options_(options),
      // The renderer never waits for input, only on writes: a signal must not
      // break off a write to a full pipe (stdio would drop the trace and
      // report an error), so the writes resume and the run ends at the next
      // frame; a write that nobody will ever read gives up on its own
      // (formats::open_stopping_stream).
      session_(settings, plan_for(options), host::interrupted_calls::resume),
      outputs_(options, session_.seed(), trace),
      progress_(progress, options.frames) {}

std::string renderer::run() {
    started_ = std::chrono::steady_clock::now();
    if (std::string error = outputs_.open(); !error.empty()) {
        // A stop that came while a FIFO waited for its reader ends it as a stop.
        session_.stopping();
        if (const int signal_number = session_.signal_number(); signal_number != 0) {
            return "stopped by " + host::signal_name(signal_number);
        }
        session_.stop(host::stop_cause::output_failed);
        return error;
    }
    session_.run(*this);
    if (error_.empty()) error_ = session_.replay_divergence();  // at the recording's last frame
    // The lines still queued are of frames that were drawn: they go out
    // whatever ended the run.
    if (std::string error = outputs_.drain(!error_.empty() || session_.signal_number() != 0); !error.empty() && error_.empty()) {
        error_ = std::move(error);
        session_.stopping();  // a SIGPIPE just raised counts as the run's end
        session_.stop(host::stop_cause::output_failed);
    }
    // The program, or the script, ended it before the recording's last frame.
    session_.settle_replay();
    if (error_.empty()) error_ = session_.replay_divergence();
    // The program's own failure (memory short at start) is its message alone.
    const host::run_end end = session_.end();
    const bool program_failed = end.cause == host::stop_cause::program_returned && end.program_status != 0;
    const bool keep = error_.empty() && session_.signal_number() == 0 && !program_failed;
    int stop_signal = session_.signal_number();
    if (std::string close_error = outputs_.finish(keep, session_.frames_drawn()); !close_error.empty() && error_.empty()) {
        error_ = std::move(close_error);
        session_.stopping();  // a SIGPIPE just raised counts as the run's end
        stop_signal = session_.signal_number();
        session_.stop(host::stop_cause::output_failed);
    }
    if (keep && error_.empty()) {
        progress_.finish(session_.frames_drawn());
    } else {
        progress_.erase();
    }
    if (stop_signal != 0) {
        // The reader of the trace went away: with nothing else to write, it
        // ends silently, as any filter does.
        if (stop_signal == SIGPIPE && !outputs_.writes_files()) return {};
        return "stopped by " + host::signal_name(stop_signal) + outputs_.not_written();
    }
    return error_;
}

host::process_end renderer::finish(const std::string& error) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const bool written = session_.write_program_output();
    session_.stopping();  // a reader gone meanwhile (SIGPIPE) ends the process, silently
    const host::process_end ending = host::how_process_ends(session_.end());
    // File names in it came from the command line.
    if (!error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: %s\n", host::escape_control_characters(error).c_str());
    } else if (!written && session_.signal_number() == 0) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
    } else if (ending.status == 0 && outputs_.none() && !options_.quiet && !isatty(STDERR_FILENO)) {
        // A script reads what a timing run measured from its one line.
        std::fputs(timing_line(session_.frames_drawn(), seconds).c_str(), stderr);
    }
    return ending;
}

// The frames are the session's, and so are the keys it types after this.
void renderer::console_poll() {
    if (session_.stopping()) return;
    if (std::string error = outputs_.error(); !error.empty()) {
        stop(std::move(error));
        return;
    }
    if (std::string error = outputs_.take(session_.machine().vga, session_.frames_drawn(), session_.locked_maps(), session_.maps()); !error.empty()) {
        stop(std::move(error));
        return;
    }
    progress_.update(session_.frames_drawn());
}

void renderer::console_wait() { stop(); }  // no key will ever come that the script has not typed

void renderer::stop(std::string error) {
    session_.stop(error.empty() ? host::stop_cause::run_complete : host::stop_cause::output_failed);
    if (error_.empty()) error_ = std::move(error);
}

render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress,
                          const host::machine_settings& settings) {
    renderer r(options, settings, trace, progress);
    render_outcome outcome;
    outcome.error = r.run();
    const host::process_end ending = host::how_process_ends(r.session().end());
    outcome.exit_status = ending.status;
    outcome.signal_number = ending.signal_number;
    outcome.frames_shown = r.session().frames_drawn();
    return outcome;
}

}  // namespace ifsdrift::render
