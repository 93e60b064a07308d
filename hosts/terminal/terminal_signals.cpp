#include "hosts/terminal/terminal_signals.hpp"

#include <csignal>
#include <initializer_list>

namespace ifsdrift::terminal {
namespace {

volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_requested = 0;
volatile std::sig_atomic_t continued = 0;

extern "C" void on_terminal_signal(int signal_number) {
    if (signal_number == SIGWINCH) resized = 1;
    if (signal_number == SIGTSTP) suspend_requested = 1;
    if (signal_number == SIGCONT) continued = 1;
}

void catch_signal(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_terminal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a pacing wait returns at once
    sigaction(signal_number, &action, nullptr);
}

bool take(volatile std::sig_atomic_t& flag) {
    if (flag == 0) return false;
    flag = 0;
    return true;
}

}  // namespace

void install_terminal_signals() {
    for (int signal_number : {SIGWINCH, SIGCONT}) catch_signal(signal_number);
    // A shell without job control may start us with SIGTSTP ignored: keep it so.
    struct sigaction current {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler != SIG_IGN) catch_signal(SIGTSTP);
}

bool take_resize() { return take(resized); }
bool take_suspend() { return take(suspend_requested); }
bool take_continue() { return take(continued); }

void stop_process() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    raise(SIGTSTP);  // the default action stops here until SIGCONT
    catch_signal(SIGTSTP);
}

}  // namespace ifsdrift::terminal
