// The signals a terminal program follows besides the stop signals: a resize
// (SIGWINCH), a suspend (SIGTSTP) and a continue (SIGCONT). Each only sets a
// flag that the host acts on at the program's next console poll.
#pragma once

namespace ifsdrift::terminal {

void install_terminal_signals();
// Whether the signal came since the last call; each call clears its flag.
bool take_resize();
bool take_suspend();
bool take_continue();
// Stops the process as SIGTSTP would have (the terminal given back first by
// the caller); returns once it is continued.
void stop_process();

}  // namespace ifsdrift::terminal
