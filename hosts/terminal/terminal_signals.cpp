#include "hosts/terminal/terminal_signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "hosts/common/stop_signals.hpp"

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

// For the fault handler: copies made while no fault can read them.
termios fault_settings{};
char fault_bytes[72];
std::size_t fault_byte_count = 0;
int fault_out = STDOUT_FILENO;

// Async-signal-safe only. CAN first: a frame's escape sequence cut short by
// the fault is cancelled, so that what follows is read afresh.
void restore_at_once() {
    std::size_t done = 0;
    while (done < fault_byte_count) {
        const ssize_t n = ::write(fault_out, fault_bytes + done, fault_byte_count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // gone, or reading nothing: a fault cannot wait
        done += static_cast<std::size_t>(n);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &fault_settings);
}

}  // namespace

void arm_fault_restore(const termios& saved, std::string_view give_back, int out) {
    host::set_fault_restore(nullptr);
    fault_settings = saved;
    fault_out = out;
    fault_bytes[0] = '\x18';
    fault_byte_count = 1 + std::min(give_back.size(), sizeof fault_bytes - 1);
    std::copy_n(give_back.data(), fault_byte_count - 1, fault_bytes + 1);
    host::set_fault_restore(restore_at_once);
}

void disarm_fault_restore() { host::set_fault_restore(nullptr); }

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
