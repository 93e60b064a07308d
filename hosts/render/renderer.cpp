#include "hosts/render/renderer.hpp"

#include <csignal>
#include <ctime>

#include "hosts/common/recording/screen_crc.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::render {
namespace {

// The seed is what the program takes from the clock, so the clock is set to
// give it; without --seed the real time is read once and kept.
host::machine_settings machine_settings_for(const render_options& options) {
    host::machine_settings settings = host::machine_settings::from_environment();
    settings.clock_seconds = options.seed ? *options.seed : static_cast<std::int64_t>(std::time(nullptr));
    return settings;
}

}  // namespace

renderer::renderer(const render_options& options, std::FILE* trace, std::FILE* progress)
    : options_(options),
      // The renderer never waits for input, only on writes: a signal must not
      // break off a write to a full pipe (stdio would drop the trace and
      // report an error), so the writes resume and the run ends at the next frame.
      session_(machine_settings_for(options), host::interrupted_calls::resume),
      machine_(&session_.machine()),
      seed_(static_cast<std::uint16_t>(machine_->clock.seconds())),
      outputs_(options, seed_, trace),
      progress_(progress, options.frames) {}

render_outcome renderer::run() {
    render_outcome outcome;
    if (std::string error = outputs_.open(); !error.empty()) {
        // A stop that came while a FIFO waited for its reader ends it as a stop.
        if (const int signal_number = host::stop_signal(); signal_number != 0) {
            const host::process_end ending = host::how_process_ends({host::stop_cause::stop_signal, 0, signal_number});
            outcome.exit_status = ending.status;
            outcome.signal_number = ending.signal_number;
            outcome.error = "stopped by " + host::signal_name(signal_number);
            return outcome;
        }
        outcome.exit_status = host::exit_status(host::stop_cause::output_failed);
        outcome.error = std::move(error);
        return outcome;
    }
    session_.run(*this, this);
    // The lines still queued are of frames that were drawn: they go out
    // whatever ended the run.
    if (std::string error = outputs_.drain(!error_.empty() || session_.signal_number() != 0); !error.empty() && error_.empty()) {
        error_ = std::move(error);
        session_.stopping();  // a SIGPIPE just raised counts as the run's end
        session_.stop(host::stop_cause::output_failed);
    }
    const int stop_signal = session_.signal_number();
    // The program ended itself before the recording's last frame.
    if (options_.replay && stop_signal == 0 && frame_ < options_.replay->frames) check_replay(0);
    // The program's own failure (memory short at start) is its message alone.
    const host::run_end end = session_.end();
    const bool program_failed = end.cause == host::stop_cause::program_returned && end.program_status != 0;
    const bool keep = error_.empty() && stop_signal == 0 && !program_failed;
    if (std::string close_error = outputs_.finish(keep, frame_); !close_error.empty() && error_.empty()) {
        error_ = std::move(close_error);
        session_.stop(host::stop_cause::output_failed);
    }
    if (keep && error_.empty()) {
        progress_.finish(frame_);
    } else {
        progress_.erase();
    }
    outcome.frames_shown = frame_;
    outcome.program_output = machine_->output.take();
    const host::process_end ending = session_.how_it_ends();
    outcome.exit_status = ending.status;
    outcome.signal_number = ending.signal_number;
    if (stop_signal != 0) {
        // The reader of the trace went away: with nothing else to write, it
        // ends silently, as any filter does.
        if (stop_signal == SIGPIPE && !outputs_.writes_files()) return outcome;
        outcome.error = "stopped by " + host::signal_name(stop_signal) + outputs_.not_written();
        return outcome;
    }
    outcome.error = error_;
    return outcome;
}

void renderer::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void renderer::console_poll() {
    ++frame_;
    if (session_.stopping()) return;
    if (std::string error = outputs_.error(); !error.empty()) {
        stop(std::move(error));
        return;
    }
    if (std::string error = outputs_.take(machine_->vga, frame_, locked_maps_, maps_); !error.empty()) {
        stop(std::move(error));
        return;
    }
    while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame_) {
        // A full buffer drops a key, as the BIOS does; a Ctrl-C in the script
        // ends the run as scripted, not as an interruption.
        session_.type_key(options_.keys[next_key_++].key, host::stop_cause::run_complete);
    }
    progress_.update(frame_);
    if (options_.frames && frame_ >= *options_.frames) {
        if (options_.replay) check_replay(recording::screen_crc32(machine_->vga));
        stop();
    }
}

void renderer::check_replay(std::uint32_t crc) {
    std::string divergence = recording::replay_divergence(*options_.replay, frame_, crc);
    if (divergence.empty() || !error_.empty()) return;
    error_ = std::move(divergence);
    session_.stop(host::stop_cause::replay_diverged);
}

void renderer::console_wait() { stop(); }  // no key will ever come that the script has not typed

void renderer::stop(std::string error) {
    session_.stop(error.empty() ? host::stop_cause::run_complete : host::stop_cause::output_failed);
    if (error_.empty()) error_ = std::move(error);
}

render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress) {
    renderer r(options, trace, progress);
    return r.run();
}

}  // namespace ifsdrift::render
