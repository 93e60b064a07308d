// The signals whose default action ends a process, as the end-to-end tests
// send them to every host: all of fixed number, the real-time ones at both
// ends of their range, and the faults (sent with kill: the handler cannot
// tell them from real ones by anything it acts on).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace ifsdrift::test {

struct fatal_signal {
    const char* name;  // as messages give it
    int number;
};

inline void PrintTo(const fatal_signal& s, std::ostream* out) { *out << s.name; }

// For a test's name: "sigrtmin_1" for SIGRTMIN+1.
inline std::string test_name(const fatal_signal& s) {
    std::string name;
    for (const char* c = s.name; *c != '\0'; ++c) name += *c == '+' ? '_' : static_cast<char>(std::tolower(*c));
    return name;
}

inline const std::vector<fatal_signal>& fatal_signals() {
    static const std::vector<fatal_signal> all = {
        {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},         {"SIGQUIT", SIGQUIT},         {"SIGTERM", SIGTERM},
        {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},       {"SIGALRM", SIGALRM},         {"SIGPIPE", SIGPIPE},
        {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},       {"SIGXCPU", SIGXCPU},         {"SIGXFSZ", SIGXFSZ},
        {"SIGIO", SIGIO},         {"SIGSTKFLT", SIGSTKFLT},   {"SIGPWR", SIGPWR},           {"SIGSYS", SIGSYS},
        {"SIGTRAP", SIGTRAP},     {"SIGRTMIN", SIGRTMIN},     {"SIGRTMIN+1", SIGRTMIN + 1}, {"SIGRTMIN+29", SIGRTMIN + 29},
        {"SIGRTMIN+30", SIGRTMIN + 30}, {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE},
        {"SIGILL", SIGILL},       {"SIGABRT", SIGABRT},
    };
    return all;
}

inline std::string fatal_signal_test_name(const ::testing::TestParamInfo<fatal_signal>& info) {
    return test_name(info.param);
}

inline bool is_fault(int number) {
    return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL || number == SIGABRT;
}

// Those that a host notices at its next poll, and ends through its own way out.
inline std::vector<fatal_signal> asynchronous_fatal_signals() {
    std::vector<fatal_signal> some;
    for (const fatal_signal& s : fatal_signals()) {
        if (!is_fault(s.number)) some.push_back(s);
    }
    return some;
}

}  // namespace ifsdrift::test
