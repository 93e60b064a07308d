#include "hosts/desktop/window_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace ifsdrift::desktop {
namespace {

// A window manager that says it answers but does not must not hold the
// window up for long.
constexpr auto answer_wait = std::chrono::milliseconds(500);

bool supports(Display* connection, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const Atom supported = XInternAtom(connection, "_NET_SUPPORTED", False);
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), supported, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &left, &data) != Success || data == nullptr) {
        return false;
    }
    bool found = false;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && format == 32 && !found; ++i) found = atoms[i] == wanted;
    XFree(data);
    return found;
}

std::optional<frame_extents> read_extents(Display* connection, Window window, Atom extents) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) != Success || data == nullptr) {
        return std::nullopt;
    }
    std::optional<frame_extents> frame;
    if (format == 32 && count == 4) {
        const long* sides = reinterpret_cast<const long*>(data);
        frame = frame_extents{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                              static_cast<int>(sides[3])};
    }
    XFree(data);
    return frame;
}

// Waits for the window manager to set the property on the window.
bool property_set(Display* connection, Window window, Atom property) {
    const auto end = std::chrono::steady_clock::now() + answer_wait;
    for (;;) {
        XEvent event;
        while (XCheckTypedWindowEvent(connection, window, PropertyNotify, &event)) {
            if (event.xproperty.atom == property && event.xproperty.state == PropertyNewValue) return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        pollfd readable{ConnectionNumber(connection), POLLIN, 0};
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        if (poll(&readable, 1, static_cast<int>(wait_ms)) < 0) return false;
    }
}

}  // namespace

std::optional<frame_extents> x_frame_extents() {
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return std::nullopt;
    std::optional<frame_extents> frame;
    const Atom request = XInternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(connection, "_NET_FRAME_EXTENTS", False);
    if (supports(connection, request)) {
        // A window that is never mapped, made as the real one is (resizable:
        // no size hints), for the window manager to measure.
        const Window root = DefaultRootWindow(connection);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        const Window probe = XCreateWindow(connection, root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWEventMask, &attributes);
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = probe;
        ask.xclient.message_type = request;
        ask.xclient.format = 32;
        XSendEvent(connection, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XFlush(connection);
        if (property_set(connection, probe, extents)) frame = read_extents(connection, probe, extents);
        XDestroyWindow(connection, probe);
    }
    XCloseDisplay(connection);
    return frame;
}

}  // namespace ifsdrift::desktop
