/*
 * Runs the emulated program inside an X window that belongs to someone else. The host is attached
 * to the machine's console, shows a frame on each poll while the window is visible, and sleeps in
 * short waits while it is not. A stop signal or the loss of the window becomes a break request,
 * which ends the run. hosted_window chooses the window and run_hosted_host does the rest, from
 * opening the target to the exit status.
 */
#include "hosts/desktop/hosted_host.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "animation/program_main.hpp"
#include "hosts/common/frame_stats.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/desktop/desktop_host.hpp"
#include "hosts/desktop/frame_pacer.hpp"
#include "hosts/desktop/x_window_target.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr int default_fps = 60;
constexpr int idle_wait_ms = 100;  // the longest a stop signal waits while the window is unmapped

class hosted_host final : public pc::console_host {
public:
    hosted_host(pc::machine& machine, x_window_target& target, int fps)
        : machine_(machine), target_(target), paced_(fps > 0), pacer_(period_of(fps > 0 ? fps : target.refresh_hz())) {}

    void console_poll() override {
        stats_.frame_drawn();
        target_.handle_events();
        if (stopping()) return;
        if (!target_.visible()) {
            // The wait holds the program back while nothing can be seen; the restart makes the
            // pacer forget the frame shown before it.
            target_.wait_for_events(idle_wait_ms);
            pacer_.restart();
            return;
        }
        show_frame();
    }
    void console_wait() override {
        target_.handle_events();
        if (!stopping()) target_.wait_for_events(idle_wait_ms);
    }

    int exit_status(const pc::run_result& result) const {
        // A signal decides the status however the program ended, even if it finished by itself.
        if (signal_ != 0) return host::exit_status_for_signal(signal_);
        return result.ended_by_break ? 0 : result.status;  // the window's end is a normal end
    }
    const host::frame_stats& stats() const { return stats_; }

private:
    void show_frame() {
        const auto shown = pacer_.show(paced_, [this] { target_.draw(machine_.vga); }, [this] { target_.present(); });
        if (shown) stats_.frame_shown(*shown);
    }

    bool stopping() {
        // The first signal is kept, since exit_status needs its number after the run.
        if (signal_ == 0) signal_ = host::stop_signal();
        // A lost window leaves signal_ at 0, so a break for that reason gives status 0.
        if (signal_ != 0 || target_.gone()) machine_.console.request_break();
        return machine_.console.break_requested();
    }

    pc::machine& machine_;
    x_window_target& target_;
    const bool paced_;
    frame_pacer pacer_;
    host::frame_stats stats_;
    int signal_ = 0;
};

}  // namespace

std::optional<std::uint64_t> hosted_window(const host::host_options& options, const char* xscreensaver_window) {
    if (options.window_id) return options.window_id;
    // An empty variable counts as unset, and one that cannot be parsed falls through to the --root
    // choice instead of failing.
    if (xscreensaver_window != nullptr && *xscreensaver_window != '\0') {
        if (const std::optional<std::uint64_t> window = host::parse_window_id(xscreensaver_window)) return window;
    }
    if (options.root) return 0;
    return std::nullopt;
}

int run_hosted_host(const host::host_options& options, std::uint64_t window) {
    std::string error;
    bool no_display_at_all = false;
    std::unique_ptr<x_window_target> target =
        x_window_target::open(static_cast<unsigned long>(window), error, no_display_at_all);
    if (!target) {
        // The caller gets no_display only when there is no display; other failures to open the
        // window print their reason and return 1.
        if (no_display_at_all) return no_display;
        std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        return 1;
    }
    host::install_stop_signals();
    auto machine = std::make_unique<pc::machine>();
    host::apply_test_settings(*machine);
    hosted_host host(*machine, *target, options.fps.value_or(default_fps));
    machine->console.attach(&host);
    const pc::run_result result = machine->run([](pc::machine& pc) { return program_main(pc); });
    machine->console.attach(nullptr);
    // The target must outlive the run, as the host draws through a reference to it; from here on
    // only the host's counters and signal are read.
    target.reset();

    std::fputs(machine->output.take().c_str(), stdout);
    std::fflush(stdout);
    if (options.stats) std::fputs(host.stats().report(host::period_ms(options.fps.value_or(default_fps))).c_str(), stderr);
    return host.exit_status(result);
}

}  // namespace ifsdrift::desktop
