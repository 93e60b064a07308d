#include "hosts/desktop/stop_watchdog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>

#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::desktop {
namespace {

// How long the run's thread has to take a stop signal before the watchdog
// ends the process in its place: far longer than a frame, or than closing
// the window on a server that answers.
constexpr int grace_ms = 1000;

// Held by the run's thread except inside display calls; by the watchdog
// once it ends the run.
std::mutex run_state;
std::atomic<bool> armed{false};
std::thread::id run_thread;  // set before armed
thread_local int display_calls = 0;

// Waits for one of the descriptors to be readable, up to timeout_ms (-1:
// for ever); whether one is.
bool readable(pollfd* watched, nfds_t count, int timeout_ms) {
    int ready = 0;
    do {
        ready = poll(watched, count, timeout_ms);
    } while (ready < 0 && errno == EINTR && timeout_ms < 0);
    return ready > 0;
}

}  // namespace

stop_watchdog::stop_watchdog(std::function<void()> finish) : finish_(std::move(finish)) {
    if (pipe2(disarm_, O_CLOEXEC) != 0) return;  // no watchdog: the run goes on as it would without one
    host::stop_signal_descriptor();              // made before any stop can come
    run_state.lock();
    run_thread = std::this_thread::get_id();
    // The watchdog's thread takes no stop signals: they go to the run's
    // thread, whose waits they end. Its own faults are handled as anywhere.
    sigset_t stops;
    sigset_t before;
    sigfillset(&stops);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (host::is_fault(signal_number)) sigdelset(&stops, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
        thread_ = std::thread(&stop_watchdog::watch, this);
    } catch (const std::system_error&) {
        // no thread, no watchdog: the run goes on as it would without one
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (thread_.joinable()) {
        armed = true;
    } else {
        run_state.unlock();
    }
}

stop_watchdog::~stop_watchdog() {
    if (thread_.joinable()) {
        armed = false;
        run_state.unlock();
        [[maybe_unused]] const ssize_t ignored = ::write(disarm_[1], "", 1);
        thread_.join();
    }
    for (const int descriptor : disarm_) {
        if (descriptor >= 0) close(descriptor);
    }
}

void stop_watchdog::watch() {
    pollfd watched[2] = {{disarm_[0], POLLIN, 0}, {host::stop_signal_descriptor(), POLLIN, 0}};
    if (!readable(watched, 2, -1) || (watched[0].revents & POLLIN) != 0) return;
    // A stop signal came: the run's thread takes it at its next poll, unless
    // the display holds it.
    if (readable(watched, 1, grace_ms)) return;
    run_state.lock();
    if (!armed) {  // disarmed meanwhile: the run's thread has ended the run
        run_state.unlock();
        return;
    }
    finish_();
}

display_call::display_call() {
    if (!armed || std::this_thread::get_id() != run_thread) return;
    released_ = true;
    if (display_calls++ == 0) run_state.unlock();
}

display_call::~display_call() {
    if (!released_) return;
    if (--display_calls == 0) run_state.lock();  // for ever, once the watchdog has ended the run
}

}  // namespace ifsdrift::desktop
