// SIGINT, SIGTERM and SIGHUP turned into a flag that a host reads at the
// program's next console poll, where it raises a break request.
#pragma once

namespace ifsdrift::host {

// Installs the handlers (without SA_RESTART, so that a blocking wait returns).
void install_stop_signals();
// The signal that arrived, or 0.
int stop_signal();
// 128 + the signal: the exit status of a program ended by it.
inline int exit_status_for_signal(int signal_number) { return 128 + signal_number; }

}  // namespace ifsdrift::host
