#include "hosts/render/renderer.hpp"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "hosts/common/recording/screen_crc.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::render {
namespace {

// Set (to anything): a line on standard error of where the recording's time went.
constexpr const char* stats_variable = "IFSDRIFT_RECORD_STATS";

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
      // report an error), so the writes resume and the run ends at the next frame.
      session_(settings, plan_for(options), host::interrupted_calls::resume),
      machine_(&session_.machine()),
      seed_(session_.seed()),
      tracer_(trace),
      progress_(progress, options.frames) {}

std::string renderer::open_outputs() {
    if (options_.png_directory) {
        if (std::string error = recording::make_frame_directory(*options_.png_directory); !error.empty()) return error;
    }
    if (options_.gif_path) {
        if (std::string error = recording::make_parent_directories(*options_.gif_path); !error.empty()) return error;
        if (std::string error = gif_.create(*options_.gif_path, options_.scale); !error.empty()) return error;
    }
    if (options_.still_path) {
        if (std::string error = recording::make_parent_directories(*options_.still_path); !error.empty()) return error;
        if (std::string error = still_.create(*options_.still_path, recording::output_kind::named_by_user); !error.empty()) {
            return error;
        }
    }
    if (options_.png_directory || options_.gif_path) {
        pipeline_settings settings;
        settings.jobs = options_.jobs.value_or(default_jobs());
        settings.png_directory = options_.png_directory;
        settings.gif = options_.gif_path ? &gif_ : nullptr;
        settings.seed = seed_;
        settings.keys_text = options_.keys_text;
        settings.scale = options_.scale;
        settings.keep_stats = std::getenv(stats_variable) != nullptr;
        pipeline_ = std::make_unique<frame_pipeline>(std::move(settings));
    }
    return {};
}

std::string renderer::close_outputs(bool keep) {
    std::string error = close_recording(keep);
    if (!keep) {
        still_.abandon();
    } else if (options_.still_path && !still_written_ && error.empty()) {
        still_.abandon();
        error = "cannot write " + still_.path() + ": the run ended at frame " + std::to_string(frame_) + ", before frame " +
                std::to_string(*options_.still_frame);
    }
    return error;
}

std::string renderer::close_recording(bool keep) {
    if (!pipeline_) return {};
    if (!keep) {
        pipeline_->cancel();
        gif_.abandon();
        return {};
    }
    pipeline_->finish();
    if (pipeline_->keeps_stats()) {
        std::fprintf(stderr, "ifsdrift-render: %s\n", describe(pipeline_->stats(), options_.jobs.value_or(default_jobs())).c_str());
    }
    if (std::string error = pipeline_->error(); !error.empty()) {
        gif_.abandon();
        return error;
    }
    if (!options_.gif_path) return {};
    // The last frame recorded stays until the run's last frame has had its time.
    return gif_.finish(frame_start_cs(frame_ - options_.skip, options_.fps));
}

// The one frame of --frame-png, written and put in place at once.
void renderer::write_still() {
    still_screen_.resize(pc::screen_pixels);  // once: there is one still
    pc::scan_out_indices(machine_->vga, std::span<std::uint8_t, pc::screen_pixels>(still_screen_.data(), pc::screen_pixels));
    recording::rgb_palette palette{};
    for (int i = 0; i < pc::palette_registers; ++i) palette[i] = machine_->vga.index_rgb(i);
    const std::span<const std::uint8_t, pc::screen_pixels> screen(still_screen_.data(), pc::screen_pixels);
    std::string error = recording::encode_png(still_.stream(), screen, palette, recording::frame_text("ifsdrift-render", seed_, frame_, options_.keys_text), options_.scale);
    if (!error.empty()) {
        error = "cannot write " + still_.path() + ": " + error;
        still_.abandon();
    } else {
        error = still_.commit();
    }
    still_written_ = error.empty();
    if (!error.empty()) stop(std::move(error));
}

std::string renderer::run() {
    if (std::string error = open_outputs(); !error.empty()) {
        gif_.abandon();
        still_.abandon();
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
    if (!tracer_.finish() && error_.empty()) {
        error_ = trace_error();
        session_.stopping();  // a SIGPIPE just raised counts as the run's end
        session_.stop(host::stop_cause::output_failed);
    }
    // The program, or the script, ended it before the recording's last frame.
    session_.settle_replay();
    if (error_.empty()) error_ = session_.replay_divergence();
    const int stop_signal = session_.signal_number();
    // The program's own failure (memory short at start) is its message alone.
    const host::run_end end = session_.end();
    const bool program_failed = end.cause == host::stop_cause::program_returned && end.program_status != 0;
    const bool keep = error_.empty() && stop_signal == 0 && !program_failed;
    if (std::string close_error = close_outputs(keep); !close_error.empty() && error_.empty()) {
        error_ = std::move(close_error);
        session_.stop(host::stop_cause::output_failed);
    }
    if (keep && error_.empty()) {
        progress_.finish(frame_);
    } else {
        progress_.erase();
    }
    if (stop_signal != 0) {
        // The reader of the trace went away: with nothing else to write, it
        // ends silently, as any filter does.
        if (stop_signal == SIGPIPE && !pipeline_ && !options_.still_path) return {};
        std::string message = "stopped by " + host::signal_name(stop_signal);
        if (options_.gif_path) message += "; " + *options_.gif_path + " not written";
        if (options_.still_path && !still_written_) message += "; " + *options_.still_path + " not written";
        return message;
    }
    return error_;
}

// The frames are the session's, and so are the keys it types after this.
void renderer::console_poll() {
    frame_ = session_.frames_drawn();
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
    if (options_.still_path && frame_ == *options_.still_frame) write_still();
    progress_.update(frame_);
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
        const bool room_after = !options_.frames || room_before_end(start_cs, *options_.frames - options_.skip, options_.fps);
        if (gif_started_ && !room_after) in_gif = false;
    }
    if (!options_.png_directory && !in_gif) return;
    frame_slot& slot = pipeline_->acquire();
    copy_screen_planes(machine_->vga, slot.planes.get());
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
    if (!tracer_.write(frame_, session_.locked_maps(), session_.maps(), machine_->vga)) stop(trace_error());
}

std::string renderer::trace_error() {
    const int error_number = errno;
    // The worker that writes the lines takes no signals, so a reader that
    // went away did not raise SIGPIPE here, as writing the line on this
    // thread would have: raise it now (ignored, the run ends with the error).
    if (error_number == EPIPE) std::raise(SIGPIPE);
    return std::string("cannot write the trace: ") + std::strerror(error_number);
}

render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress,
                          const host::machine_settings& settings) {
    renderer r(options, settings, trace, progress);
    render_outcome outcome;
    outcome.error = r.run();
    const host::process_end ending = r.session().how_it_ends();
    outcome.exit_status = ending.status;
    outcome.signal_number = ending.signal_number;
    outcome.frames_shown = r.session().frames_drawn();
    return outcome;
}

}  // namespace ifsdrift::render
