/*
 * Runs the emulated program in an SDL window and carries events and frames between the two. The
 * host is attached to the machine's console: a poll counts a frame, handles the pending events,
 * checks for a stop and then shows the frame, while a wait handles events without showing
 * anything. Closing the window, Ctrl-Break and a stop signal all become a break request on the
 * console, and stop_reason_ keeps the cause for the exit status. When a window is given to draw
 * into, the whole run goes to run_hosted_host instead.
 */
#include "hosts/desktop/desktop_host.hpp"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "animation/program_main.hpp"
#include "hosts/common/frame_stats.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/desktop/frame_pacer.hpp"
#include "hosts/desktop/hosted_host.hpp"
#include "hosts/desktop/key_mapping.hpp"
#include "hosts/desktop/screen_window.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr int default_fps = 60;
// How long to wait for events while the window cannot be seen or the program
// waits for a key: the longest a stop signal waits to be noticed.
constexpr int idle_wait_ms = 100;

// Why the host asked DOS to end the program.
enum class stop_reason { none, window_closed, interrupted, signalled };

class desktop_host final : public pc::console_host {
public:
    // With fps above 0 frames are paced to that rate: 50 gives a period of 20 ms. With 0 the
    // program runs unpaced, and the period comes from the display's refresh rate, so frames that
    // arrive sooner are skipped.
    desktop_host(pc::machine& machine, screen_window& screen, int fps)
        : machine_(machine),
          screen_(screen),
          paced_(fps > 0),
          pacer_(period_of(fps > 0 ? fps : screen.refresh_hz())) {}

    void console_poll() override;
    void console_wait() override;

    int exit_status(const pc::run_result& result) const;
    const host::frame_stats& stats() const { return stats_; }

private:
    void handle_events();
    void handle_event(const SDL_Event& event);
    void push(pc::keystroke key);
    void stop(stop_reason reason);
    bool stopping();
    void show_frame();
    void wait_for_events();

    pc::machine& machine_;
    screen_window& screen_;
    const bool paced_;
    frame_pacer pacer_;
    key_translator keys_;
    host::frame_stats stats_;
    stop_reason stop_reason_ = stop_reason::none;
    int signal_ = 0;
};

void desktop_host::console_poll() {
    // Counted before the early returns, so the statistics also include frames that are never
    // shown.
    stats_.frame_drawn();
    handle_events();
    if (stopping()) return;
    if (!screen_.visible()) {
        // Nobody sees the frames: draw no more than one per wait.
        wait_for_events();
        pacer_.restart();
        return;
    }
    show_frame();
}

void desktop_host::console_wait() {
    handle_events();
    if (!stopping()) wait_for_events();
}

void desktop_host::show_frame() {
    const auto shown = pacer_.show(paced_, [this] { screen_.draw(machine_.vga); }, [this] { screen_.present(); });
    if (shown) stats_.frame_shown(*shown);
}

void desktop_host::wait_for_events() {
    SDL_Event event;
    // The wait takes one event off the queue, so that one is handled here before the rest are
    // drained.
    if (SDL_WaitEventTimeout(&event, idle_wait_ms)) {
        handle_event(event);
        handle_events();
    }
}

void desktop_host::handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
}

void desktop_host::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        stop(stop_reason::window_closed);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) stop(stop_reason::window_closed);
        break;
    case SDL_KEYDOWN: {
        // The translator must see each key press, even one that does nothing here, because it
        // decides whether the text input that follows is kept.
        const key_press press = keys_.key_down(event.key.keysym);
        if (press.meaning == key_meaning::keystroke) push(press.key);
        // Autorepeat is excluded, or holding Alt+Enter would flip the window back and forth.
        if (press.meaning == key_meaning::toggle_fullscreen && event.key.repeat == 0) screen_.toggle_fullscreen();
        if (press.meaning == key_meaning::break_request) stop(stop_reason::interrupted);
        break;
    }
    case SDL_TEXTINPUT:
        for (const pc::keystroke key : keys_.text_input(event.text.text)) push(key);
        break;
    default:
        break;
    }
}

void desktop_host::push(pc::keystroke key) {
    // DOS acts on a Ctrl-C when it reaches the head of the type-ahead buffer;
    // with the buffer full it could not get there, so break at once.
    if (key.character == pc::ctrl_c && stop_reason_ == stop_reason::none) stop_reason_ = stop_reason::interrupted;
    if (!machine_.console.push_key(key) && key.character == pc::ctrl_c) stop(stop_reason::interrupted);
}

void desktop_host::stop(stop_reason reason) {
    // The first reason stands, except that a signal replaces it: closing the window after Ctrl-C
    // still counts as interrupted, but a later signal decides the exit status.
    if (stop_reason_ == stop_reason::none || reason == stop_reason::signalled) stop_reason_ = reason;
    machine_.console.request_break();
}

bool desktop_host::stopping() {
    // Only the first signal is recorded; signal_ then stays set, so stop() is not called again for
    // it.
    if (const int signal_number = host::stop_signal(); signal_number != 0 && signal_ == 0) {
        signal_ = signal_number;
        stop(stop_reason::signalled);
    }
    return machine_.console.break_requested();
}

int desktop_host::exit_status(const pc::run_result& result) const {
    // A program that ended without a break keeps its own status, even if a stop reason was
    // recorded.
    if (!result.ended_by_break) return result.status;
    switch (stop_reason_) {
    case stop_reason::signalled: return host::exit_status_for_signal(signal_);
    case stop_reason::interrupted: return host::exit_status_for_signal(SIGINT);
    case stop_reason::window_closed:
    case stop_reason::none: break;
    }
    return 0;
}

}  // namespace

int run_desktop_host(const host::host_options& options) {
    // The optional is tested, not the number, so 0, the root window, also selects the hosted run.
    if (const std::optional<std::uint64_t> window = hosted_window(options, std::getenv("XSCREENSAVER_WINDOW"))) {
        return run_hosted_host(options, *window);
    }
    std::string error;
    std::unique_ptr<screen_window> screen =
        screen_window::open({.fullscreen = !options.window, .scale = options.scale}, error);
    if (!screen) return no_display;
    host::install_stop_signals();

    auto machine = std::make_unique<pc::machine>();
    host::apply_test_settings(*machine);
    // Only an unset fps becomes 60; an explicit 0 stays 0 and means unpaced.
    desktop_host host(*machine, *screen, options.fps.value_or(default_fps));
    machine->console.attach(&host);
    const pc::run_result result = machine->run([](pc::machine& pc) { return program_main(pc); });
    // Detached before the window goes, since the host's callbacks use the screen by reference. The
    // statistics and exit status read below don't need it.
    machine->console.attach(nullptr);
    screen.reset();  // the window closes as the program ends

    std::fputs(machine->output.take().c_str(), stdout);
    std::fflush(stdout);
    if (options.stats) std::fputs(host.stats().report(host::period_ms(options.fps.value_or(default_fps))).c_str(), stderr);
    return host.exit_status(result);
}

}  // namespace ifsdrift::desktop
