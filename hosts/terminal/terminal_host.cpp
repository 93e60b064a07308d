#include "hosts/terminal/terminal_host.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/frame_pacer.hpp"
#include "hosts/common/frame_stats.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/terminal/cell_reduction.hpp"
#include "hosts/terminal/frame_encoder.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "hosts/terminal/picture_fit.hpp"
#include "hosts/terminal/pixel_picture.hpp"
#include "hosts/terminal/terminal_query.hpp"
#include "hosts/terminal/terminal_session.hpp"
#include "hosts/terminal/terminal_signals.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::terminal {
namespace {

using clock = host::frame_pacer::clock;

constexpr int default_fps = 30;
// Unpaced, the machine runs flat out and the terminal is drawn at most this
// often: a terminal takes no more.
constexpr int unpaced_draws_per_second = 30;

// How long the rest of an escape sequence may take before a lone Esc counts
// as the Esc key; a reply arriving in pieces, each within that, may take
// this long in all before what came of it counts as keys typed with Alt.
constexpr auto escape_wait = std::chrono::milliseconds(50);
constexpr auto reply_wait = std::chrono::milliseconds(300);
// A frame of cells larger than this (the first in a huge terminal) is
// written as it is made, waiting for the terminal, so that what is held
// back does not grow with the terminal.
constexpr std::size_t largest_pending_bytes = std::size_t(1) << 20;
// How long the way out waits for the picture under way to go out whole.
constexpr auto picture_finish_wait = std::chrono::milliseconds(500);

class terminal_host final : public host::run_host {
public:
    terminal_host(const host::host_options& options, const host::machine_settings& settings, host::run_plan plan,
                  terminal_session& terminal)
        : stats_wanted_(options.stats),
          colours_(options.colours),
          graphics_(options.graphics),
          terminal_(terminal),
          session_(settings, std::move(plan)),
          machine_(session_.machine()),
          pacer_(options.fps.value_or(default_fps), unpaced_draws_per_second),
          screen_(pc::screen_pixels) {}

    host::process_end run();
    void console_poll() override;

private:
    void ask_terminal_once();
    void follow_signals();
    void suspend();
    void wait_until(clock::time_point due);
    void poll_once();
    void fit_to_terminal();
    void fit_pixels(const terminal_size& size);
    void give_up_pixels();
    std::string unconfirmed_picture_warning() const;
    std::string query_report() const;
    cell_pixels cell_size(const terminal_size& size) const;
    void draw(clock::time_point now);
    void draw_pixels(const grid_palette& palette, bool whole);
    void draw_cells(const grid_palette& palette, bool whole);
    void read_keys();
    void read_input();
    void push_keys(bool settled);
    void write(const std::string& bytes);
    bool output_busy() const { return pending_sent_ < pending_.size(); }
    void send_pending();
    void finish_pending(clock::duration longest);
    void finish_pending_unless_typed(std::size_t keys_before);
    bool typed_since(std::size_t keys_before);
    void settle_output();
    std::string stats_report() const;

    const bool stats_wanted_;
    const host::colour_depth colours_;
    const host::graphics_choice graphics_;
    terminal_session& terminal_;
    host::session session_;  // catches the stop signals before the terminal is taken
    pc::machine& machine_;
    host::frame_pacer pacer_;
    colour_mode mode_ = colour_mode::palette256;
    terminal_capabilities capabilities_;
    picture_kind shown_kind_ = picture_kind::cells;
    std::unique_ptr<pixel_picture> pixels_;  // where the terminal shows pixels
    bool pixels_fit_ = false;                // and the picture fits it now
    rgb border_shown_{};
    host::frame_stats stats_;

    picture_layout layout_;
    screen_reducer reducer_;
    frame_encoder encoder_;
    std::vector<std::uint8_t> screen_, picture_, band_;
    std::string out_;
    bool fit_needed_ = true;
    bool redraw_needed_ = true;
    std::uint64_t shown_generation_ = 0;

    std::vector<std::uint8_t> pending_input_;
    std::size_t keys_pushed_ = 0;  // keys pushed so far
    std::string failure_;  // what made the host give up, said after the terminal
    std::string note_;     // what the run did instead of what was asked, said after it
    bool pixels_unaffordable_ = false;  // memory for the picture ran out: cells from then on

    // The frame going out: written as the terminal takes it, between frames,
    // so that a slow terminal costs the program no time; the next frame is
    // shown once it has gone.
    std::string pending_;
    std::size_t pending_sent_ = 0;

    std::uint64_t bytes_written_ = 0;
};

host::process_end terminal_host::run() {
    terminal_.take();
    ask_terminal_once();
    session_.run(*this);
    settle_output();
    terminal_.give_back();
    if (!failure_.empty()) std::fprintf(stderr, "ifsdrift: %s\n", failure_.c_str());
    if (!note_.empty()) std::fprintf(stderr, "ifsdrift: %s\n", note_.c_str());
    if (const std::string warning = unconfirmed_picture_warning(); !warning.empty()) {
        std::fprintf(stderr, "ifsdrift: %s\n", warning.c_str());
    }
    return session_.finish(stats_wanted_ ? stats_report() : std::string());
}

// A picture chosen by hand that the terminal did not say it shows may be a
// blank screen: said once, after the terminal is given back.
std::string terminal_host::unconfirmed_picture_warning() const {
    if (graphics_ == host::graphics_choice::automatic || !pixels_ || confirmed(shown_kind_, capabilities_)) return {};
    const char* name = shown_kind_ == picture_kind::kitty ? "kitty" : "sixel";
    const char* question = shown_kind_ == picture_kind::kitty ? "answer the kitty graphics query" : "claim sixel (attribute 4)";
    return std::string("--graphics ") + name + ": the terminal did not " + question +
           ", so the picture may not have shown; --graphics auto draws what the terminal confirms";
}

std::string terminal_host::stats_report() const {
    std::string report = stats_.report(session_.frames_drawn(), host::period_ms(pacer_.fps()));
    char line[160];
    const double frames = static_cast<double>(std::max<std::uint64_t>(stats_.shown(), 1));
    std::snprintf(line, sizeof line, "terminal output: %llu bytes, %.0f a frame shown\n",
                  static_cast<unsigned long long>(bytes_written_), static_cast<double>(bytes_written_) / frames);
    return report + line + query_report();
}

// How long the start-up query took, where it went out: a terminal that
// answers nothing costs the whole wait.
std::string terminal_host::query_report() const {
    if (!capabilities_.asked) return {};
    const long long waited = static_cast<long long>(capabilities_.waited.count());
    if (capabilities_.answered) return "terminal query: answered in " + std::to_string(waited) + " ms\n";
    return "terminal query: no answer in " + std::to_string(waited) + " ms, the wait it costs each start\n";
}

// Before the first frame, in raw mode so that the replies are not echoed.
void terminal_host::ask_terminal_once() {
    const bool multiplexer = inside_multiplexer(std::getenv("TMUX"), std::getenv("STY"));
    const terminal_size size = terminal_.size();
    const bool pty_gives_pixels = cell_size_of(size.columns, size.rows, size.pixel_width, size.pixel_height).known();
    const bool colours_automatic = colours_ == host::colour_depth::automatic;
    const query_parts first = parts_to_ask(graphics_, colours_automatic, multiplexer, pty_gives_pixels);
    if (first.any()) ask_terminal(terminal_, first, capabilities_, pending_input_);
    const query_parts second = follow_up_parts(graphics_, colours_automatic, multiplexer, capabilities_);
    if (second.any()) ask_terminal(terminal_, second, capabilities_, pending_input_);
    const bool says_direct = colours_ == host::colour_depth::automatic && capabilities_.direct_colour;
    mode_ = says_direct ? colour_mode::truecolor : choose_colour_mode(colours_, describe_terminal_colours());
    const picture_kind kind = choose_picture(graphics_, capabilities_, multiplexer);
    if (kind == picture_kind::cells) return;
    shown_kind_ = kind;
    pixels_ = std::make_unique<pixel_picture>(kind);
    terminal_.set_picture_removal(pixels_->removal());
}

void terminal_host::console_poll() {
    try {
        poll_once();
    } catch (const std::bad_alloc& error) {
        if (pixels_fit_) {
            give_up_pixels();  // the cells need little
            return;
        }
        if (failure_.empty()) failure_ = error.what();
        session_.stop(host::stop_cause::host_failed);
    } catch (const std::exception& error) {
        // The program ends at its next call, and the run is finished as
        // any other (its replay written); the message after the terminal.
        if (failure_.empty()) failure_ = error.what();
        session_.stop(host::stop_cause::host_failed);
    }
}

void terminal_host::poll_once() {
    follow_signals();
    send_pending();  // unpaced, between the frames shown too
    const std::optional<clock::time_point> frame = pacer_.take_frame(clock::now());
    if (frame) wait_until(*frame);
    if (session_.stopping()) return;
    if (frame) draw(clock::now());
    read_keys();
}

void terminal_host::follow_signals() {
    if (take_suspend()) suspend();
    if (take_continue()) {
        // Continued after a stop we did not see coming (SIGSTOP): the shell
        // may have changed the settings; take the terminal again.
        settle_output();
        terminal_.give_back();
        terminal_.take();
        redraw_needed_ = true;
        pacer_.restart();
    }
    if (take_resize()) fit_needed_ = true;
}

void terminal_host::suspend() {
    settle_output();
    terminal_.give_back();
    stop_process();
    take_continue();
    take_suspend();
    terminal_.take();
    fit_needed_ = true;  // the size may have changed meanwhile
    pacer_.restart();
}

// Meanwhile the frame under way goes out as the terminal takes it.
void terminal_host::wait_until(clock::time_point due) {
    for (;;) {
        send_pending();
        if (clock::now() >= due || session_.stopping()) return;
        const bool waited = output_busy() ? terminal_.wait_for_room(due) : host::sleep_until(due);
        if (waited) continue;
        if (host::stop_signal() != 0) return;
        follow_signals();
    }
}

cell_pixels terminal_host::cell_size(const terminal_size& size) const {
    const cell_pixels reported = cell_size_of(size.columns, size.rows, size.pixel_width, size.pixel_height);
    if (reported.known()) return reported;
    const cell_pixels answered = cell_size_of(1, 1, capabilities_.cell_width, capabilities_.cell_height);
    if (answered.known()) return answered;
    return cell_size_of(size.columns, size.rows, capabilities_.pixel_width, capabilities_.pixel_height);
}

void terminal_host::fit_to_terminal() {
    const terminal_size size = terminal_.size();
    if (pixels_) fit_pixels(size);
    layout_ = fit_picture(size.columns, size.rows, size.pixel_width, size.pixel_height);
    reducer_.resize(layout_.width, layout_.height);
    picture_.assign(std::size_t(layout_.width) * std::size_t(layout_.height), 0);
    const picture_band band = band_of(layout_);
    band_.assign(std::size_t(band.columns) * std::size_t(2 * band.rows), border_colour);
    encoder_.reset(layout_);
    fit_needed_ = false;
    redraw_needed_ = true;
}

// The picture within what the terminal shows: its text area, and for sixel
// the largest image it said it takes (or, unsaid, what the known ones take).
// One that cannot be made is drawn in cells.
void terminal_host::fit_pixels(const terminal_size& size) {
    const image_limit limit = shown_kind_ == picture_kind::sixel
                                  ? sixel_image_limit(capabilities_.graphic_width, capabilities_.graphic_height)
                                  : image_limit{};
    const picture_fit fit = pixels_unaffordable_ ? picture_fit{}
                                                 : fit_pixel_picture(size.columns, size.rows, cell_size(size),
                                                                     pixels_->reserved_rows(), limit);
    try {
        pixels_->fit(fit);
        pixels_fit_ = fit.scale > 0;
    } catch (const std::bad_alloc&) {
        give_up_pixels();
    }
}

// Memory for the picture ran out: its buffers let go, the cells drawn for the
// rest of the run, and that said after it.
void terminal_host::give_up_pixels() {
    pixels_.reset();
    pixels_ = std::make_unique<pixel_picture>(shown_kind_);
    pixels_fit_ = false;
    pixels_unaffordable_ = true;
    redraw_needed_ = true;
    note_ = "the picture needed more memory than there is; drawn in cells instead";
}

void terminal_host::draw(clock::time_point now) {
    // The terminal has not taken the last frame yet: this one is not shown,
    // and the next that is shown is the newest.
    send_pending();
    if (output_busy()) return;
    if (fit_needed_) fit_to_terminal();
    if (redraw_needed_) {
        encoder_.reset(layout_);
    } else if (machine_.vga.generation() == shown_generation_) {
        stats_.shown_at(now);  // the same screen: nothing to write
        return;
    }
    const bool whole = redraw_needed_;
    redraw_needed_ = false;
    shown_generation_ = machine_.vga.generation();

    const pc::vga_adapter& vga = machine_.vga;
    pc::scan_out_indices(vga, std::span<std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels));
    grid_palette palette{};
    const pc::rgb_palette colours = pc::palette_rgb(vga);
    std::copy(colours.begin(), colours.end(), palette.begin());
    palette[border_colour] = vga.border_rgb();
    if (pixels_fit_) {
        draw_pixels(palette, whole);
    } else {
        draw_cells(palette, whole);
    }
    stats_.shown_at(clock::now());
}

void terminal_host::draw_cells(const grid_palette& palette, bool whole) {
    if (whole && pixels_) write(std::string(pixels_->removal()));  // a picture that no longer fits
    reducer_.reduce(std::span<const std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels), picture_);
    compose_band(layout_, picture_, band_);
    encoder_.set_colours(palette, mode_);
    out_.clear();
    // A huge terminal's frame goes out in pieces, whole cells each, while
    // keys are read; a stop or a key typed gives the rest up (drawn whole
    // at the next frame if the run goes on), and the program sees the key
    // at its next poll.
    const std::size_t keys_before = keys_pushed_;
    bool cut = false;
    encoder_.encode(band_, out_, [&](std::string& chunk) {
        write(chunk);
        chunk.clear();
        if (pending_.size() - pending_sent_ > largest_pending_bytes) finish_pending_unless_typed(keys_before);
        cut = session_.stopping() || typed_since(keys_before);
        return !cut;
    });
    if (cut) redraw_needed_ = true;
    write(out_);
}

// Keys typed since keys_before were pushed (or the start of one, a lone Esc,
// that read_keys settles): the ones waiting read and pushed now.
bool terminal_host::typed_since(std::size_t keys_before) {
    read_input();
    push_keys(false);
    return keys_pushed_ != keys_before || !pending_input_.empty();
}

// finish_pending without a time limit, but also ended by a key typed.
void terminal_host::finish_pending_unless_typed(std::size_t keys_before) {
    std::string_view rest = std::string_view(pending_).substr(pending_sent_);
    const bool written = terminal_.write_taken(rest, [&] { return typed_since(keys_before) || session_.stopping(); });
    pending_sent_ = pending_.size() - rest.size();
    if (!written && !typed_since(keys_before) && !session_.stopping()) session_.stop(host::stop_cause::terminal_gone);
}

// The whole terminal in the border colour first, where the picture leaves
// cells around it; then the picture, or only what changed.
void terminal_host::draw_pixels(const grid_palette& palette, bool whole) {
    out_.clear();
    if (whole || palette[border_colour] != border_shown_) {
        const rgb border = palette[border_colour];
        out_ += pixels_->removal();
        out_ += mode_ == colour_mode::truecolor
                    ? "\x1b[48;2;" + std::to_string(border[0]) + ";" + std::to_string(border[1]) + ";" + std::to_string(border[2]) + "m"
                    : "\x1b[48;5;" + std::to_string(nearest_256(border)) + "m";
        out_ += "\x1b[2J\x1b[0m";
        border_shown_ = border;
        pixels_->forget();
    }
    pixels_->draw(std::span<const std::uint8_t, pc::screen_pixels>(screen_.data(), pc::screen_pixels), palette, out_);
    write(out_);
}

// Into the frame going out; as much of it as the terminal takes now.
void terminal_host::write(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!output_busy()) {
        pending_.clear();
        pending_sent_ = 0;
    }
    pending_ += bytes;
    bytes_written_ += bytes.size();
    send_pending();
}

void terminal_host::send_pending() {
    if (!output_busy()) return;
    std::string_view rest = std::string_view(pending_).substr(pending_sent_);
    const bool open = terminal_.write_now(rest);
    pending_sent_ = pending_.size() - rest.size();
    if (!open) {
        pending_sent_ = pending_.size();
        session_.stop(host::stop_cause::terminal_gone);
    }
}

// Waits for the terminal to take the frame going out, at most longest, or
// until a signal; what it has not taken then stays pending.
void terminal_host::finish_pending(clock::duration longest) {
    const auto give_up = longest == clock::duration::max() ? clock::time_point::max() : clock::now() + longest;
    std::string_view rest = std::string_view(pending_).substr(pending_sent_);
    const bool written = terminal_.write_taken(rest, [&] { return host::stop_signal() != 0 || clock::now() >= give_up; });
    pending_sent_ = pending_.size() - rest.size();
    if (!written && host::stop_signal() == 0 && clock::now() < give_up) session_.stop(host::stop_cause::terminal_gone);
}

// Before the terminal is given back: the picture under way finished if the
// terminal takes it soon, else dropped (the way back cancels what was cut).
void terminal_host::settle_output() {
    finish_pending(picture_finish_wait);
    pending_.clear();
    pending_sent_ = 0;
}

void terminal_host::read_keys() {
    read_input();
    push_keys(false);
    // The rest of an escape sequence may be on its way: wait for it while it
    // keeps coming, then a lone Esc is the Esc key.
    const auto give_up = clock::now() + reply_wait;
    while (!pending_input_.empty() && !machine_.console.break_requested()) {
        const std::size_t before = pending_input_.size();
        terminal_.wait_for_input(escape_wait);
        read_input();
        const bool settled = pending_input_.size() == before || clock::now() >= give_up;
        push_keys(settled);
        if (settled) return;
    }
}

void terminal_host::read_input() {
    if (terminal_.read_waiting(pending_input_) == input_state::closed) session_.stop(host::stop_cause::terminal_gone);
}

void terminal_host::push_keys(bool settled) {
    const decoded_keys decoded = decode_keys(pending_input_, settled);
    pending_input_.erase(pending_input_.begin(), pending_input_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
    for (const pc::keystroke& key : decoded.keys) session_.type_key(key);
    keys_pushed_ += decoded.keys.size();
}

}  // namespace

bool terminal_available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

host::process_end run_terminal_host(const host::host_options& options, const host::machine_settings& settings,
                                    host::run_plan plan) {
    terminal_session terminal;
    if (const std::string error = terminal.open(); !error.empty()) {
        std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        return {host::exit_status(host::stop_cause::host_failed)};
    }
    install_terminal_signals();
    try {
        terminal_host host(options, settings, std::move(plan), terminal);
        return host.run();
    } catch (const std::exception& error) {
        terminal.give_back();  // before the message, so that it is seen
        std::fprintf(stderr, "ifsdrift: %s\n", error.what());
        return {host::exit_status(host::stop_cause::host_failed)};
    }
}

}  // namespace ifsdrift::terminal
