#include "hosts/common/stop_signals.hpp"

#include <csignal>
#include <initializer_list>

namespace ifsdrift::host {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void on_stop_signal(int signal_number) {
    if (received == 0) received = signal_number;
}

}  // namespace

void install_stop_signals(interrupted_calls calls) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = calls == interrupted_calls::resume ? SA_RESTART : 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int stop_signal() { return received; }

}  // namespace ifsdrift::host
