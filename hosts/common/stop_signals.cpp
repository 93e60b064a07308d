#include "hosts/common/stop_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace ifsdrift::host {
namespace {

// The signals of fixed number whose default action ends the process, with
// their names; the real-time ones (SIGRTMIN..SIGRTMAX) besides.
struct named_signal {
    int number;
    const char* name;
};
constexpr named_signal asynchronous_signals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},     {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},     {SIGPIPE, "SIGPIPE"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGXCPU, "SIGXCPU"},     {SIGXFSZ, "SIGXFSZ"},
    {SIGIO, "SIGIO"},         {SIGSTKFLT, "SIGSTKFLT"}, {SIGPWR, "SIGPWR"},     {SIGSYS, "SIGSYS"},
    {SIGTRAP, "SIGTRAP"},
};
constexpr named_signal faults[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
};

template <std::size_t n>
const named_signal* find(const named_signal (&table)[n], int signal_number) {
    for (const named_signal& s : table) {
        if (s.number == signal_number) return &s;
    }
    return nullptr;
}

volatile std::sig_atomic_t received = 0;
std::atomic<void (*)()> fault_restore{nullptr};
std::atomic<const char*> fault_removal{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);
// What each fault did before we caught it: a sanitizer's report, or the default.
std::array<struct sigaction, NSIG> before_us{};

// The write end of stop_signal_descriptor's pipe, or -1.
std::atomic<int> stop_wake{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void wake_stop_waiters() {
    const int descriptor = stop_wake.load();
    if (descriptor < 0) return;
    const int saved_errno = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(descriptor, "", 1);  // full: it is readable already
    errno = saved_errno;
}

extern "C" void on_stop_signal(int signal_number) {
    if (received == 0) received = signal_number;
    wake_stop_waiters();
}

extern "C" void on_fault(int signal_number, siginfo_t* info, void*) {
    if (void (*restore)() = fault_restore.exchange(nullptr)) restore();
    if (const char* path = fault_removal.exchange(nullptr)) unlink(path);
    sigaction(signal_number, &before_us[static_cast<std::size_t>(signal_number)], nullptr);
    // A fault the processor raised comes again when the instruction is run
    // again on return, now to the action before us; one that was sent
    // (kill, raise, abort) must be sent again. It stays blocked until this
    // handler returns.
    if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

// Room for the fault handler when the fault is a stack overflow.
void give_faults_a_stack() {
#ifndef __EMSCRIPTEN__  // the browser build has signals only in name, and no other stack
    static std::array<char, 64 * 1024> room;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;  // one is set already
    stack_t ours{};
    ours.ss_sp = room.data();
    ours.ss_size = room.size();
    sigaltstack(&ours, nullptr);
#endif
}

// Whether the signal still does what it does by default (or what we made it
// do): one ignored when the process started, or handled by something else
// in it (a profiler's SIGPROF), is left as it is.
bool ours_to_catch(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           (current.sa_handler == SIG_DFL || current.sa_handler == on_stop_signal);
}

void catch_fault(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_fault;
    if (ours || ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)) return;
    before_us[static_cast<std::size_t>(signal_number)] = current;
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
}

std::vector<int> asynchronous_numbers() {
    std::vector<int> numbers;
    for (const named_signal& s : asynchronous_signals) numbers.push_back(s.number);
    for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) numbers.push_back(n);
    return numbers;
}

}  // namespace

void install_stop_signals(interrupted_calls calls) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = calls == interrupted_calls::resume ? SA_RESTART : 0;
    // nohup's SIGHUP, a background job's SIGINT and SIGQUIT: what the user
    // asked to be ignored stays ignored.
    for (const int signal_number : asynchronous_numbers()) {
        if (ours_to_catch(signal_number)) sigaction(signal_number, &action, nullptr);
    }
    give_faults_a_stack();
    for (const named_signal& s : faults) catch_fault(s.number);
}

int stop_signal() { return received; }

int stop_signal_descriptor() {
    static const int read_end = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        stop_wake.store(ends[1]);
        if (received != 0) wake_stop_waiters();
        return ends[0];
    }();
    return read_end;
}

bool is_fault(int signal_number) { return find(faults, signal_number) != nullptr; }

bool ends_the_process(int signal_number) {
    return find(asynchronous_signals, signal_number) != nullptr || is_fault(signal_number) ||
           (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}

std::string signal_name(int signal_number) {
    if (const named_signal* s = find(asynchronous_signals, signal_number)) return s->name;
    if (const named_signal* s = find(faults, signal_number)) return s->name;
    if (signal_number == SIGRTMIN) return "SIGRTMIN";
    if (signal_number > SIGRTMIN && signal_number <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
    return "signal " + std::to_string(signal_number);
}

void set_fault_restore(void (*restore)()) { fault_restore.store(restore); }
void set_fault_removal(const char* path) { fault_removal.store(path); }

void end_by_signal(int signal_number) {
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

}  // namespace ifsdrift::host
