// Every signal whose default action ends the process, caught so that a host
// can give back what it took (the terminal, the screen, temporary files)
// before the process ends by that same signal.
//
// Asynchronous signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1,
// the real-time signals, ...) only set a flag that a host reads at the
// program's next console poll, where it raises a break request; the host
// then restores through its normal path. A fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) cannot wait for that: its handler runs the one
// async-signal-safe restore a host has set, then lets the signal take its
// course as it would have (the previous handler, or the default action).
// A signal that was ignored when the process started stays ignored, and one
// that something else in the process handles (a profiler's SIGPROF) keeps
// its handler.
#pragma once

#include <string>

namespace ifsdrift::host {

// What a stop signal does to a system call it interrupts.
enum class interrupted_calls {
    return_early,  // EINTR: a host's wait returns, so that the signal is seen at once
    resume,        // SA_RESTART: a write to a full pipe goes on, and nothing written is lost
};

void install_stop_signals(interrupted_calls calls = interrupted_calls::return_early);
// The first stop signal that arrived, or 0.
int stop_signal();

// A descriptor that becomes readable when a stop signal comes (made on the
// first call; one that came before is seen too), for a thread that waits in
// poll on something else: a write to a pipe nobody reads.
int stop_signal_descriptor();

// Whether the signal's default action ends the process (with or without a
// core), so that it is one install_stop_signals catches.
bool ends_the_process(int signal_number);
// Whether it is one of the faults, handled at once rather than at a poll.
bool is_fault(int signal_number);
// "SIGTERM", "SIGRTMIN+3"; "signal N" for one that is neither.
std::string signal_name(int signal_number);

// What a fault must undo before the process dies, using only
// async-signal-safe calls (write, tcsetattr, unlink); nullptr for nothing.
// At most one: a process runs one host.
void set_fault_restore(void (*restore)());
// A file a fault removes before the process dies (a temporary one, which no
// later run would clean up), the name prepared beforehand and kept while it
// is set; nullptr for none. At most one.
void set_fault_removal(const char* path);

// Ends the process by this signal, as its default action does, once stdio is
// flushed: the handler put back to the default, the signal unblocked and
// raised. Returns only if the process survives that (it cannot for the
// signals above).
void end_by_signal(int signal_number);

}  // namespace ifsdrift::host
