// ifsdrift on the desktop: the emulated screen in an SDL window, full screen
// by default, keys from the keyboard.
#pragma once

#include "hosts/common/host_options.hpp"

namespace ifsdrift::desktop {

// Returned when no display could be opened (nothing has been shown yet).
inline constexpr int no_display = -1;

// Runs the program on the desktop; returns the process exit status, or
// no_display.
int run_desktop_host(const host::host_options& options);

}  // namespace ifsdrift::desktop
