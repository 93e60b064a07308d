// The signals whose default action ends a process, as the end-to-end tests
// send them to every host: all of fixed number, the real-time ones at both
// ends of their range, and the faults (sent with kill: the handler cannot
// tell them from real ones by anything it acts on).
#pragma once

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace ifsdrift::test {

struct fatal_signal {
    const char* name;
    int number;
};

inline void PrintTo(const fatal_signal& s, std::ostream* out) { *out << s.name; }

inline const std::vector<fatal_signal>& fatal_signals() {
    static const std::vector<fatal_signal> all = {
        {"sighup", SIGHUP},       {"sigint", SIGINT},         {"sigquit", SIGQUIT},         {"sigterm", SIGTERM},
        {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2},       {"sigalrm", SIGALRM},         {"sigpipe", SIGPIPE},
        {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF},       {"sigxcpu", SIGXCPU},         {"sigxfsz", SIGXFSZ},
        {"sigio", SIGIO},         {"sigstkflt", SIGSTKFLT},   {"sigpwr", SIGPWR},           {"sigsys", SIGSYS},
        {"sigtrap", SIGTRAP},     {"sigrtmin", SIGRTMIN},     {"sigrtmin_1", SIGRTMIN + 1}, {"sigrtmax_1", SIGRTMAX - 1},
        {"sigrtmax", SIGRTMAX},   {"sigsegv", SIGSEGV},       {"sigbus", SIGBUS},           {"sigfpe", SIGFPE},
        {"sigill", SIGILL},       {"sigabrt", SIGABRT},
    };
    return all;
}

inline bool is_fault(int number) {
    return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL || number == SIGABRT;
}

}  // namespace ifsdrift::test
