#include "hosts/render/renderer.hpp"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <system_error>

#include "hosts/common/session.hpp"

namespace ifsdrift::render {
namespace {

const char* signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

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
      tracer_(trace),
      progress_(progress, options.frames) {}

std::string renderer::open_outputs() {
    if (options_.png_directory) {
        std::error_code error;
        std::filesystem::create_directories(*options_.png_directory, error);
        if (error || !std::filesystem::is_directory(*options_.png_directory, error)) {
            return "cannot write to " + *options_.png_directory + ": " +
                   (error ? error.message() : std::string("not a directory"));
        }
    }
    if (options_.gif_path) {
        if (std::string error = gif_.create(*options_.gif_path); !error.empty()) return error;
    }
    if (options_.png_directory || options_.gif_path) {
        pipeline_settings settings;
        settings.jobs = options_.jobs.value_or(default_jobs());
        settings.png_directory = options_.png_directory;
        settings.gif = options_.gif_path ? &gif_ : nullptr;
        settings.seed = seed_;
        settings.keys_text = options_.keys_text;
        pipeline_ = std::make_unique<frame_pipeline>(std::move(settings));
    }
    return {};
}

std::string renderer::close_outputs(bool keep) {
    if (!pipeline_) return {};
    if (!keep) {
        pipeline_->cancel();
        gif_.abandon();
        return {};
    }
    pipeline_->finish();
    if (std::string error = pipeline_->error(); !error.empty()) {
        gif_.abandon();
        return error;
    }
    if (!options_.gif_path) return {};
    // The last frame recorded stays until the run's last frame has had its time.
    return gif_.finish(frame_start_cs(frame_ - options_.skip, options_.fps));
}

render_outcome renderer::run() {
    render_outcome outcome;
    if (std::string error = open_outputs(); !error.empty()) {
        gif_.abandon();
        outcome.exit_status = host::exit_status(host::stop_cause::output_failed);
        outcome.error = std::move(error);
        return outcome;
    }
    session_.run(*this, this);
    // The lines still queued are of frames that were drawn: they go out
    // whatever ended the run.
    if (!tracer_.finish() && error_.empty()) {
        error_ = std::string("cannot write the trace: ") + std::strerror(errno);
        session_.stop(host::stop_cause::output_failed);
    }
    const int stop_signal = session_.signal_number();
    const bool keep = error_.empty() && stop_signal == 0;
    if (std::string close_error = close_outputs(keep); !close_error.empty() && error_.empty()) {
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
    outcome.exit_status = session_.exit_status();
    if (stop_signal != 0) {
        outcome.error = std::string("stopped by ") + signal_name(stop_signal) +
                        (options_.gif_path ? "; " + *options_.gif_path + " not written" : std::string());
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
    if (pipeline_) {
        if (std::string error = pipeline_->error(); !error.empty()) {
            stop(std::move(error));
            return;
        }
    }
    const bool recorded = pipeline_ && frame_ > options_.skip && (frame_ - options_.skip - 1) % options_.every == 0;
    if (recorded) {
        record_frame();
    } else if (options_.trace) {
        write_trace_line();
    }
    if (!error_.empty()) return;
    while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame_) {
        session_.type_key(options_.keys[next_key_++].key);  // a full buffer drops it, as the BIOS does
    }
    progress_.update(frame_);
    if (options_.frames && frame_ >= *options_.frames) stop();
}

// The planes go straight into a pool slot, to be scanned out by a worker:
// nothing is allocated here, and little is done.
void renderer::record_frame() {
    if (options_.trace) {
        write_trace_line();
    }
    // A frame left out, or one that would leave the run's last frame less
    // than the shortest delay, is not in the GIF.
    bool in_gif = false;
    std::int64_t start_cs = 0;
    if (options_.gif_path) {
        const std::optional<std::int64_t> start = gif_start_cs(frame_ - options_.skip - 1, options_.every, options_.fps);
        in_gif = start.has_value();
        start_cs = start.value_or(0);
        const bool room_after = !options_.frames || frame_start_cs(*options_.frames - options_.skip, options_.fps) -
                                                            start_cs >= shortest_delay_cs;
        if (gif_started_ && !room_after) in_gif = false;
    }
    if (!options_.png_directory && !in_gif) return;
    frame_slot& slot = pipeline_->acquire();
    for (int p = 0; p < pc::plane_count; ++p) {
        std::memcpy(slot.planes.data() + p * pc::screen_plane_bytes, machine_->vga.plane(p).data(), pc::screen_plane_bytes);
    }
    for (int i = 0; i < pc::palette_registers; ++i) slot.palette[i] = machine_->vga.index_rgb(i);
    slot.frame = frame_;
    slot.png = options_.png_directory.has_value();
    slot.gif = in_gif;
    slot.gif_start_cs = start_cs;
    gif_started_ = gif_started_ || slot.gif;
    pipeline_->submit(slot);
}

void renderer::console_wait() { stop(); }  // no key will ever come that the script has not typed

void renderer::stop(std::string error) {
    session_.stop(error.empty() ? host::stop_cause::run_complete : host::stop_cause::output_failed);
    if (error_.empty()) error_ = std::move(error);
}

void renderer::write_trace_line() {
    if (!tracer_.write(frame_, locked_maps_, maps_, machine_->vga)) {
        stop(std::string("cannot write the trace: ") + std::strerror(errno));
    }
}

render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress) {
    renderer r(options, trace, progress);
    return r.run();
}

}  // namespace ifsdrift::render
