#include "hosts/desktop/window_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/common/frame_pacer.hpp"
#include "hosts/common/frame_stats.hpp"
#include "hosts/common/session.hpp"
#include "hosts/desktop/sdl_window.hpp"
#include "hosts/desktop/stop_watchdog.hpp"
#include "hosts/desktop/window.hpp"
#include "hosts/desktop/window_system.hpp"
#include "hosts/desktop/x_window.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr int default_fps = 60;
// How long to wait for events while the window cannot be seen or the program
// waits for a key: the longest a stop signal waits to be noticed.
constexpr int idle_wait_ms = 100;

class window_host final : public host::run_host {
public:
    window_host(host::session& session, window& target, int fps)
        : session_(session), target_(target), pacer_(fps, target.refresh_hz()) {}

    void console_poll() override {
        target_.handle_events(session_);
        if (session_.paused()) hold();
        if (session_.stopping()) return;
        if (!target_.visible()) {
            // Nobody sees the frames: draw no more than one per wait.
            target_.wait_for_events(idle_wait_ms, session_);
            pacer_.restart();
            return;
        }
        const pc::vga_adapter& vga = session_.machine().vga;
        const auto shown = pacer_.show([&] { target_.draw(vga); }, [this] { target_.present(); });
        if (shown) stats_.shown_at(*shown);
    }

    void console_wait() override {
        target_.handle_events(session_);
        if (!session_.stopping()) target_.wait_for_events(idle_wait_ms, session_);
    }

    const host::frame_stats& stats() const { return stats_; }

private:
    // Paused: the machine stands still, the window is kept painted, and the
    // frames after it are paced from where it ends, not caught up; --stats
    // counts the time apart from the frames'.
    void hold() {
        const host::frame_stats::clock::time_point began = host::frame_stats::clock::now();
        while (session_.paused() && !session_.stopping()) {
            if (target_.visible()) {
                target_.draw(session_.machine().vga);
                target_.present();
            }
            target_.wait_for_events(idle_wait_ms, session_);
        }
        stats_.paused_for(host::frame_stats::clock::now() - began);
        pacer_.restart();
    }

    host::session& session_;
    window& target_;
    host::frame_pacer pacer_;
    host::frame_stats stats_;
};

// The screensaver's window when one is named, else a window of our own;
// nullptr when there is no window system, or with a message when the window
// named cannot be used.
std::unique_ptr<window> open_window(const host::host_options& options, const host::run_plan& plan,
                                    bool& no_window_system_at_all) {
    std::string error = xscreensaver_window_error(options, std::getenv("XSCREENSAVER_WINDOW"));
    if (!error.empty()) {
        std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        return nullptr;
    }
    if (const std::optional<std::uint64_t> id = screensaver_window(options, std::getenv("XSCREENSAVER_WINDOW"))) {
        std::unique_ptr<window> theirs = x_window::open(static_cast<unsigned long>(*id), error, no_window_system_at_all);
        if (!theirs && !no_window_system_at_all) std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        return theirs;
    }
    std::unique_ptr<window> ours =
        sdl_window::open({.fullscreen = !options.window, .scale = options.scale, .title = host::window_title(plan)},
                         error, no_window_system_at_all);
    if (!ours && !no_window_system_at_all) std::fprintf(stderr, "ifsdrift: cannot open a window: %s\n", error.c_str());
    return ours;
}

}  // namespace

std::optional<host::process_end> run_window_host(const host::host_options& options, const host::machine_settings& settings,
                                                 host::run_plan& plan) {
    const int fps = options.fps.value_or(default_fps);
    bool no_window_system_at_all = false;
    std::unique_ptr<window> target = open_window(options, plan, no_window_system_at_all);
    if (!target) {
        if (no_window_system_at_all) return std::nullopt;
        return host::process_end{host::exit_status(host::stop_cause::host_failed)};
    }

    host::session session(settings, std::move(plan));
    window_host host(session, *target, fps);
    const auto finish = [&] {
        return session.finish(options.stats ? host.stats().report(session.frames_drawn(), host::period_ms(fps))
                                            : std::string());
    };
    const stop_watchdog watchdog([&] { std::_Exit(host::end_process(finish())); });
    session.run(host);
    target.reset();  // the window closes as the program ends
    return finish();
}

}  // namespace ifsdrift::desktop
