// ifsdrift in a window: the emulated screen in a window that ifsdrift opens
// (full screen by default, keys from the keyboard), or, as a screensaver, in
// a window that another program owns.
#pragma once

#include "hosts/common/host_options.hpp"

namespace ifsdrift::desktop {

// Returned when no display could be opened (nothing has been shown yet).
inline constexpr int no_display = -1;

// Runs the program in a window; returns the process exit status, or
// no_display.
int run_window_host(const host::host_options& options);

}  // namespace ifsdrift::desktop
