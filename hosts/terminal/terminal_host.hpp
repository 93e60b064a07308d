// ifsdrift --terminal: the emulated screen drawn in a terminal, keys read from it.
#pragma once

#include "hosts/common/host_options.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/common/session.hpp"

namespace ifsdrift::terminal {

// Whether standard input and output are both terminals.
bool terminal_available();
// Runs the program in this terminal; returns how the process is to end
// (for host::end_process), the terminal given back.
host::process_end run_terminal_host(const host::host_options& options, const host::machine_settings& settings,
                                    host::run_plan plan);

}  // namespace ifsdrift::terminal
