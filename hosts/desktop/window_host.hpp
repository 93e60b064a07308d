// ifsdrift in a window: the emulated screen in a window that ifsdrift opens
// (full screen by default, keys from the keyboard), or, as a screensaver, in
// a window that another program owns.
#pragma once

#include <optional>

#include "hosts/common/host_options.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/common/session.hpp"

namespace ifsdrift::desktop {

// Runs the program in a window; returns how the process is to end (for
// host::end_process), the window closed; nothing when no window system could
// be reached (nothing has been shown yet, and the plan is left as it was).
std::optional<host::process_end> run_window_host(const host::host_options& options, const host::machine_settings& settings,
                                                 host::run_plan& plan);

}  // namespace ifsdrift::desktop
