#include "hosts/desktop/x_faults.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

#include "hosts/common/outside_text.hpp"

namespace ifsdrift::desktop {
namespace {

// Xlib calls the handlers on the thread that made the failing call; SDL may
// use Xlib from more than one.
std::atomic<x_fault> fault{x_fault::none};
std::atomic<unsigned long> watched_window{0};
std::atomic<unsigned long> errors{0};
std::atomic<bool> window_reported{false};
std::atomic<bool> connection_lost_reported{false};

void report_window_destroyed(unsigned long window) {
    x_fault expected = x_fault::none;
    fault.compare_exchange_strong(expected, x_fault::window_destroyed);
    if (!window_reported.exchange(true)) {
        std::fprintf(stderr, "ifsdrift: the window 0x%lx was destroyed by another program\n", window);
    }
}

int on_x_error(Display*, XErrorEvent* event) {
    ++errors;
    const unsigned long window = watched_window.load();
    if (window != 0 && event->resourceid == window &&
        (event->error_code == BadWindow || event->error_code == BadDrawable)) {
        report_window_destroyed(window);
    }
    return 0;  // any other error spoils one request, not the program
}

int on_io_error(Display* connection) {
    fault = x_fault::connection_lost;
    if (!connection_lost_reported.exchange(true)) {
        const char* name = DisplayString(connection);
        std::fprintf(stderr, "ifsdrift: lost the connection to the X display %s\n",
                     host::shown_text(name != nullptr ? name : "").c_str());
        std::fflush(stderr);
    }
    // A watched connection goes on to the exit handler below, which returns; any
    // other ends the process in Xlib, with status 1, as the host would.
    return 0;
}

#ifdef IFSDRIFT_HAS_IO_ERROR_EXIT_HANDLER
void on_io_error_exit(Display*, void*) {}  // the host sees the fault at its next poll
#endif

}  // namespace

void take_x_errors() {
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_io_error);
}

void watch_connection(_XDisplay* connection) {
#ifdef IFSDRIFT_HAS_IO_ERROR_EXIT_HANDLER
    if (connection == nullptr) return;
    XSetIOErrorExitHandler(connection, on_io_error_exit, nullptr);
#else
    (void)connection;
#endif
}

void watch_window(unsigned long window) { watched_window = window; }

void note_window_destroyed() {
    if (const unsigned long window = watched_window.load(); window != 0) report_window_destroyed(window);
}

x_fault current_x_fault() { return fault.load(); }

host::stop_cause stop_cause_of(x_fault f) {
    return f == x_fault::connection_lost ? host::stop_cause::host_failed : host::stop_cause::window_closed;
}

unsigned long x_error_count() { return errors.load(); }

}  // namespace ifsdrift::desktop
