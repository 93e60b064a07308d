#include "hosts/render/renderer.hpp"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <system_error>

#include "hosts/common/stop_signals.hpp"
#include "hosts/common/trace_line.hpp"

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

}  // namespace

renderer::renderer(const render_options& options, std::FILE* trace, std::FILE* progress)
    : options_(options),
      trace_(trace),
      machine_(std::make_unique<pc::machine>()),
      screen_(pc::screen_pixels),
      progress_(progress, options.frames) {
    // The seed is what the program takes from the clock, so the clock is set
    // to give it; without --seed the real time is read once and kept.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t seconds = options.seed ? *options.seed : now;
    seed_ = static_cast<std::uint16_t>(seconds);
    machine_->clock.fix(seconds);
    for (int number : options.failing_allocations) machine_->memory.fail_allocation(number);
    machine_->console.attach(this);
}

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
        outcome.exit_status = 1;
        outcome.error = std::move(error);
        return outcome;
    }
    const pc::run_result result = machine_->run([this](pc::machine& pc) { return program_main(pc, this); });
    // A signal while the last frames were being written counts too.
    if (stop_signal_ == 0) stop_signal_ = host::stop_signal();
    const bool keep = error_.empty() && stop_signal_ == 0;
    std::string close_error = close_outputs(keep);
    if (error_.empty()) error_ = std::move(close_error);
    if (keep && error_.empty()) {
        progress_.finish(frame_);
    } else {
        progress_.erase();
    }
    outcome.frames_shown = frame_;
    outcome.program_output = machine_->output.take();
    if (stop_signal_ != 0) {
        outcome.exit_status = host::exit_status_for_signal(stop_signal_);
        outcome.error = std::string("stopped by ") + signal_name(stop_signal_) +
                        (options_.gif_path ? "; " + *options_.gif_path + " not written" : std::string());
        return outcome;
    }
    outcome.error = error_;
    outcome.exit_status = !error_.empty() ? 1 : (result.ended_by_break ? 0 : result.status);
    return outcome;
}

void renderer::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void renderer::console_poll() {
    ++frame_;
    if (const int signal_number = host::stop_signal(); signal_number != 0) {
        stop_signal_ = signal_number;
        stop();
        return;
    }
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
        machine_->vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels));
        write_trace_line(screen_.data());
    }
    if (!error_.empty()) return;
    while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame_) {
        machine_->console.push_key(options_.keys[next_key_++].key);  // a full buffer drops it, as the BIOS does
    }
    progress_.update(frame_);
    if (options_.frames && frame_ >= *options_.frames) stop();
}

// The planes go straight into a pool slot, to be scanned out by a worker:
// nothing is allocated here, and little is done.
void renderer::record_frame() {
    if (options_.trace) {
        machine_->vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels));
        write_trace_line(screen_.data());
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
    if (error_.empty()) error_ = std::move(error);
    machine_->console.request_break();
}

void renderer::write_trace_line(const std::uint8_t* screen) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), screen, static_cast<uInt>(pc::screen_pixels));
    const std::string line = host::trace_line(frame_, locked_maps_, maps_, static_cast<std::uint32_t>(crc));
    if (std::fputs(line.c_str(), trace_) == EOF) stop(std::string("cannot write the trace: ") + std::strerror(errno));
}

render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress) {
    renderer r(options, trace, progress);
    return r.run();
}

}  // namespace ifsdrift::render
