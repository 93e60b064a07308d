// ifsdrift as an X11 screensaver hack: drawn into a window that another
// program owns (the screensaver's, or the root window), taking no keys.
#pragma once

#include <cstdint>
#include <optional>

#include "hosts/common/host_options.hpp"

namespace ifsdrift::desktop {

// The window to draw into, following the hacks' conventions: --window-id ID;
// else, with --root or without, the window XSCREENSAVER_WINDOW names; else
// the root window for --root. 0 stands for the root window; nothing when not
// hosted at all.
std::optional<std::uint64_t> hosted_window(const host::host_options& options, const char* xscreensaver_window);

// Draws into the window until a stop signal or the window's end; returns the
// exit status, or no_display when there is no X display.
int run_hosted_host(const host::host_options& options, std::uint64_t window);

}  // namespace ifsdrift::desktop
