#include "hosts/terminal/terminal_host.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "animation/driver.hpp"
#include "hosts/common/frame_stats.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/terminal/cell_reduction.hpp"
#include "hosts/terminal/frame_encoder.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "hosts/terminal/pacing.hpp"
#include "hosts/terminal/terminal_session.hpp"
#include "hosts/terminal/terminal_signals.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::terminal {
namespace {

using clock = frame_pacer::clock;

// How long the rest of an escape sequence may take before a lone Esc counts
// as the Esc key.
constexpr auto escape_wait = std::chrono::milliseconds(50);
// With --stats, how often a drawn frame is also measured as a full redraw.
constexpr int full_redraw_sample_interval = 30;

constexpr int interrupt_status = 130;  // Ctrl-C, as for SIGINT
constexpr int hangup_status = 129;     // the terminal went away, as for SIGHUP

class terminal_host final : public pc::console_host {
public:
    terminal_host(const host::host_options& options, terminal_session& session)
        : options_(options),
          session_(session),
          machine_(std::make_unique<pc::machine>()),
          pacer_(options.fps.value_or(default_fps)),
          mode_(choose_colour_mode(options.colours, describe_terminal_colours())),
          screen_(pc::screen_pixels) {
        host::apply_test_settings(*machine_);
        machine_->console.attach(this);
    }

    int run();
    void console_poll() override;

private:
    void follow_signals();
    void suspend();
    void wait_for_frame();
    void fit_to_terminal();
    void draw(clock::time_point now);
    void read_keys();
    void push_keys(bool settled);
    void stop();
    void write(const std::string& bytes);

    const host::host_options& options_;
    terminal_session& session_;
    std::unique_ptr<pc::machine> machine_;
    frame_pacer pacer_;
    colour_mode mode_;
    host::frame_stats stats_;

    picture_layout layout_;
    screen_reducer reducer_;
    frame_encoder encoder_;
    std::vector<std::uint8_t> screen_, picture_, grid_;
    std::string out_;
    bool fit_needed_ = true;
    bool redraw_needed_ = true;
    std::uint64_t shown_generation_ = 0;

    std::vector<std::uint8_t> pending_input_;
    bool ctrl_c_typed_ = false;
    bool terminal_gone_ = false;

    std::uint64_t bytes_written_ = 0;
    std::uint64_t full_redraw_bytes_ = 0;  // the sampled frames, written whole
    std::uint64_t full_redraw_samples_ = 0;
};

int terminal_host::run() {
    session_.take();
    const pc::run_result result = machine_->run([](pc::machine& pc) { return program_main(pc); });
    session_.give_back();

    const std::string program_output = machine_->output.take();
    std::fwrite(program_output.data(), 1, program_output.size(), stdout);
    std::fflush(stdout);
    if (options_.stats) {
        std::fputs(stats_.report(host::period_ms(options_.fps.value_or(default_fps))).c_str(), stderr);
        const double frames = static_cast<double>(std::max<std::uint64_t>(stats_.shown(), 1));
        std::fprintf(stderr, "terminal output: %llu bytes, %.0f a frame shown", static_cast<unsigned long long>(bytes_written_),
                     static_cast<double>(bytes_written_) / frames);
        if (full_redraw_samples_ > 0) {
            std::fprintf(stderr, "; a full redraw: %.0f", static_cast<double>(full_redraw_bytes_) / full_redraw_samples_);
        }
        std::fputc('\n', stderr);
    }
    if (const int signal_number = host::stop_signal()) return host::exit_status_for_signal(signal_number);
    if (terminal_gone_) return hangup_status;
    if (result.ended_by_break) return ctrl_c_typed_ ? interrupt_status : 0;
    return result.status;
}

void terminal_host::console_poll() {
    stats_.frame_drawn();
    follow_signals();
    wait_for_frame();
    if (host::stop_signal() != 0 || terminal_gone_) return stop();
    const clock::time_point now = clock::now();
    if (pacer_.draw_due(now)) draw(now);
    read_keys();
    if (terminal_gone_) stop();
}

void terminal_host::follow_signals() {
    if (take_suspend()) suspend();
    if (take_continue()) {
        // Continued after a stop we did not see coming (SIGSTOP): the shell
        // may have changed the settings; take the terminal again.
        session_.give_back();
        session_.take();
        redraw_needed_ = true;
        pacer_.restart();
    }
    if (take_resize()) fit_needed_ = true;
}

void terminal_host::suspend() {
    session_.give_back();
    stop_process();
    take_continue();
    take_suspend();
    session_.take();
    fit_needed_ = true;  // the size may have changed meanwhile
    pacer_.restart();
}

void terminal_host::wait_for_frame() {
    const clock::time_point due = pacer_.next_due(clock::now());
    while (clock::now() < due && !sleep_until(due)) {
        if (host::stop_signal() != 0) return;
        follow_signals();
    }
}

void terminal_host::fit_to_terminal() {
    const terminal_size size = session_.size();
    layout_ = fit_picture(size.columns, size.rows, size.pixel_width, size.pixel_height);
    reducer_.resize(layout_.width, layout_.height);
    picture_.assign(std::size_t(layout_.width) * std::size_t(layout_.height), 0);
    grid_.assign(std::size_t(layout_.columns) * std::size_t(2 * layout_.rows), border_colour);
    encoder_.reset(layout_.columns, layout_.rows);
    fit_needed_ = false;
    redraw_needed_ = true;
}

void terminal_host::draw(clock::time_point now) {
    pacer_.drawn(now);
    if (fit_needed_) fit_to_terminal();
    if (redraw_needed_) {
        encoder_.reset(layout_.columns, layout_.rows);
    } else if (machine_->vga.generation() == shown_generation_) {
        stats_.frame_shown(now);  // the same screen: nothing to write
        return;
    }
    redraw_needed_ = false;
    shown_generation_ = machine_->vga.generation();

    const pc::vga_adapter& vga = machine_->vga;
    vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels));
    reducer_.reduce(std::span<const std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels), picture_);
    compose_grid(layout_, picture_, grid_);
    grid_palette palette{};
    for (int i = 0; i < pc::palette_registers; ++i) palette[i] = vga.index_rgb(i);
    palette[border_colour] = vga.border_rgb();
    encoder_.set_colours(palette, mode_);

    if (options_.stats && stats_.shown() % full_redraw_sample_interval == 0) {
        frame_encoder whole = encoder_;
        whole.reset(layout_.columns, layout_.rows);
        std::string bytes;
        whole.encode(grid_, bytes);
        full_redraw_bytes_ += bytes.size();
        ++full_redraw_samples_;
    }
    out_.clear();
    encoder_.encode(grid_, out_);
    write(out_);
    stats_.frame_shown(clock::now());
}

void terminal_host::write(const std::string& bytes) {
    if (bytes.empty()) return;
    // One write a frame; only a terminal that takes less at a time gets more.
    const bool written = session_.write_all(bytes, [] { return host::stop_signal() != 0; });
    if (!written && host::stop_signal() == 0) terminal_gone_ = true;
    bytes_written_ += bytes.size();
}

void terminal_host::read_keys() {
    if (session_.read_waiting(pending_input_) == input_state::closed) terminal_gone_ = true;
    push_keys(false);
    if (pending_input_.empty() || terminal_gone_) return;
    // The rest of an escape sequence may be on its way: wait for it a little,
    // then a lone Esc is the Esc key.
    session_.wait_for_input(escape_wait);
    if (session_.read_waiting(pending_input_) == input_state::closed) terminal_gone_ = true;
    push_keys(true);
}

void terminal_host::push_keys(bool settled) {
    const decoded_keys decoded = decode_keys(pending_input_, settled);
    pending_input_.erase(pending_input_.begin(), pending_input_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
    for (const pc::keystroke& key : decoded.keys) {
        const bool pushed = machine_->console.push_key(key);  // a full buffer drops it, as the BIOS does
        if (key.character == pc::ctrl_c) {
            ctrl_c_typed_ = true;
            if (!pushed) machine_->console.request_break();  // never lose a break to a full buffer
        }
    }
}

void terminal_host::stop() { machine_->console.request_break(); }

}  // namespace

bool terminal_available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int run_terminal_host(const host::host_options& options) {
    terminal_session session;
    if (const std::string error = session.open(); !error.empty()) {
        std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        return 1;
    }
    host::install_stop_signals();
    install_terminal_signals();
    try {
        terminal_host host(options, session);
        return host.run();
    } catch (const std::exception& error) {
        session.give_back();  // before the message, so that it is seen
        std::fprintf(stderr, "ifsdrift: %s\n", error.what());
        return 1;
    }
}

}  // namespace ifsdrift::terminal
