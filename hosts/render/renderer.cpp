#include "hosts/render/renderer.hpp"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <system_error>

#include "hosts/common/stop_signals.hpp"
#include "hosts/render/png_file.hpp"

namespace ifsdrift::render {

renderer::renderer(const render_options& options, std::FILE* trace)
    : options_(options), trace_(trace), machine_(std::make_unique<pc::machine>()), screen_(pc::screen_pixels) {
    // The seed is what the program takes from the clock, so the clock is set
    // to give it; without --seed the real time is read once and kept.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t seconds = options.seed ? *options.seed : now;
    seed_ = static_cast<std::uint16_t>(seconds);
    machine_->clock.fix(seconds);
    for (int number : options.failing_allocations) machine_->memory.fail_allocation(number);
    machine_->console.attach(this);
}

render_outcome renderer::run() {
    render_outcome outcome;
    if (options_.png_directory) {
        std::error_code error;
        std::filesystem::create_directories(*options_.png_directory, error);
        if (error || !std::filesystem::is_directory(*options_.png_directory, error)) {
            outcome.exit_status = 1;
            outcome.error = "cannot write to " + *options_.png_directory + ": " +
                            (error ? error.message() : std::string("not a directory"));
            return outcome;
        }
    }
    const pc::run_result result = machine_->run([this](pc::machine& pc) { return program_main(pc, this); });
    outcome.frames_shown = frame_;
    outcome.program_output = machine_->output.take();
    outcome.error = error_;
    outcome.exit_status = !error_.empty() ? 1
                          : stopped_by_ != 0 ? host::exit_status_for_signal(stopped_by_)
                          : result.ended_by_break ? 0
                          : result.status;
    return outcome;
}

void renderer::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void renderer::console_poll() {
    ++frame_;
    machine_->vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels));
    if (options_.trace) write_trace_line();
    if (options_.png_directory) write_png_frame();
    if (!error_.empty()) return;
    // A stop signal ends the run after the frame is recorded, so that no file is left half written.
    if (const int signal_number = host::stop_signal(); signal_number != 0) {
        stopped_by_ = signal_number;
        stop();
        return;
    }
    while (next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame_) {
        machine_->console.push_key(options_.keys[next_key_++].key);  // a full buffer drops it, as the BIOS does
    }
    if (options_.frames && frame_ >= *options_.frames) stop();
}

void renderer::console_wait() { stop(); }  // no key will ever come that the script has not typed

void renderer::stop(std::string error) {
    if (error_.empty()) error_ = std::move(error);
    machine_->console.request_break();
}

void renderer::write_trace_line() {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), screen_.data(), static_cast<uInt>(screen_.size()));
    char line[512];
    int length = std::snprintf(line, sizeof line, "{\"frame\":%" PRId64 ",\"locked\":%d,\"maps\":[", frame_, locked_maps_);
    for (int m = 0; m < 3; ++m) {
        const affine_map& map = maps_[m];
        length += std::snprintf(line + length, sizeof line - length, "%s[%d,%d,%d,%d,%d,%d]", m ? "," : "",
                                map.a, map.b, map.c, map.d, map.e, map.f);
    }
    std::snprintf(line + length, sizeof line - length, "],\"crc32\":\"%08lx\"}\n", static_cast<unsigned long>(crc));
    if (std::fputs(line, trace_) == EOF) stop(std::string("cannot write the trace: ") + std::strerror(errno));
}

void renderer::write_png_frame() {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", frame_);
    rgb_palette palette{};
    for (int i = 0; i < pc::palette_registers; ++i) palette[i] = machine_->vga.index_rgb(i);
    const text_chunks text = {{"Software", "ifsdrift-render"},
                              {"Seed", std::to_string(seed_)},
                              {"Frame", std::to_string(frame_)},
                              {"Keys", options_.keys_text}};
    const std::string path = (std::filesystem::path(*options_.png_directory) / name).string();
    std::string error = write_png(path, std::span<const std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels),
                                  palette, text);
    if (!error.empty()) stop(std::move(error));
}

render_outcome run_render(const render_options& options, std::FILE* trace) {
    renderer r(options, trace);
    return r.run();
}

}  // namespace ifsdrift::render
