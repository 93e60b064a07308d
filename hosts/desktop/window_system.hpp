// What the environment says about where to draw: the window systems (an X
// server, a Wayland compositor) that DISPLAY and WAYLAND_DISPLAY name, and
// the window that a screensaver names in XSCREENSAVER_WINDOW; and the words
// for the user when they are wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/common/host_options.hpp"

namespace ifsdrift::desktop {

struct window_system_environment {
    const char* x11 = nullptr;              // DISPLAY
    const char* wayland = nullptr;          // WAYLAND_DISPLAY
    const char* xdg_runtime_dir = nullptr;  // where a relative WAYLAND_DISPLAY's socket is
};

// This process's environment.
window_system_environment current_window_system_environment();

// Why the Wayland compositor cannot be connected to, known without trying (no
// socket where the name says); empty when it is worth trying or not set.
std::string wayland_socket_problem(const window_system_environment& environment);

// Why the Wayland compositor cannot take our window, found by asking it (a
// round trip of its registry): it does not answer, or offers no seat, on
// which SDL's own start-up would crash (weston's headless back end has
// none). Empty when it can, or is not set.
std::string wayland_display_problem(const window_system_environment& environment);

// SDL's video drivers worth trying, in order ("x11", "wayland",
// "x11,wayland"); empty when the environment names no window system to try.
// X comes first: on a Wayland desktop DISPLAY is its own X server
// (Xwayland), where SDL places and sizes windows as asked.
std::string sdl_video_drivers(const window_system_environment& environment);

// The reason no window system could be reached, in words for the user: the
// displays that are set and could not be reached, by name, or that none is set.
std::string no_window_system_message(const window_system_environment& environment);

// The window that XSCREENSAVER_WINDOW names (hex with 0x, or decimal), or an
// error message when it is set to anything else; neither when unset or empty.
struct named_window {
    std::optional<std::uint64_t> window;
    std::string error;
};
named_window parse_xscreensaver_window(const char* value);

// What is wrong with XSCREENSAVER_WINDOW, for a run that would draw into the
// window it names (one without --window-id); empty when nothing is.
std::string xscreensaver_window_error(const host::host_options& options, const char* value);

// The window to draw into, following the hacks' conventions: --window-id ID;
// else, with --root or without, the window XSCREENSAVER_WINDOW names; else
// the root window for --root. 0 stands for the root window; nothing when
// not run as a screensaver at all.
std::optional<std::uint64_t> screensaver_window(const host::host_options& options, const char* xscreensaver_window);

}  // namespace ifsdrift::desktop
