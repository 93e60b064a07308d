// ifsdrift as an X11 screensaver hack: drawn into a window that another
// program owns (the screensaver's, or the root window), taking no keys. The
// window's end ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/host_options.hpp"
#include "hosts/desktop/window_target.hpp"

namespace ifsdrift::desktop {

class x_window_target;

// The window to draw into, following the hacks' conventions: --window-id ID;
// else, with --root or without, the window XSCREENSAVER_WINDOW names; else
// the root window for --root. 0 stands for the root window; nothing when
// not run as a screensaver at all.
std::optional<std::uint64_t> screensaver_window(const host::host_options& options, const char* xscreensaver_window);

class screensaver_target final : public window_target {
public:
    // Connects to the display and takes the window (0: the root window);
    // nullptr and the reason in error when either fails.
    static std::unique_ptr<screensaver_target> open(std::uint64_t window, std::string& error, bool& no_display);
    ~screensaver_target() override;

    void handle_events(host::session& session) override;
    void wait_for_events(int longest_ms, host::session& session) override;
    bool visible() const override;
    double refresh_hz() const override;
    void draw(const pc::vga_adapter& vga) override;
    void present() override;

private:
    explicit screensaver_target(std::unique_ptr<x_window_target> window);

    std::unique_ptr<x_window_target> window_;
};

}  // namespace ifsdrift::desktop
