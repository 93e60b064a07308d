// The signals a terminal program follows besides the stop signals: a resize
// (SIGWINCH), a suspend (SIGTSTP) and a continue (SIGCONT). Each only sets a
// flag that the host acts on at the program's next console poll. And what a
// fault restores at once, while the terminal is taken.
#pragma once

#include <termios.h>

#include <string_view>

namespace ifsdrift::terminal {

void install_terminal_signals();
// Whether the signal came since the last call; each call clears its flag.
bool take_resize();
bool take_suspend();
bool take_continue();
// While the terminal is taken: a fault (SIGSEGV, SIGABRT, ...) cannot wait
// for the host to give it back, so its handler writes these bytes (at most
// 64) to out, without waiting for a terminal that reads nothing, and sets
// these settings itself.
void arm_fault_restore(const termios& saved, std::string_view give_back, int out);
void disarm_fault_restore();

// Stops the process as SIGTSTP would have (the terminal given back first by
// the caller); returns once it is continued.
void stop_process();

}  // namespace ifsdrift::terminal
