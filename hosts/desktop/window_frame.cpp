#include "hosts/desktop/window_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace ifsdrift::desktop {
namespace {

// A window manager that says it answers but does not must not hold the
// window up for long.
constexpr auto answer_wait = std::chrono::milliseconds(500);

// A property of 32-bit items; empty when the window has none of that type.
std::vector<long> property_items(Display* connection, Window window, Atom property, Atom type, long most) {
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(connection, window, property, 0, most, False, type, &actual_type, &format, &count, &left,
                           &data) != Success) {
        return items;
    }
    if (data != nullptr && format == 32 && actual_type == type) {
        const long* values = reinterpret_cast<const long*>(data);  // Xlib's longs, whatever their size
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

bool supports(Display* connection, Atom wanted) {
    const std::vector<long> supported = property_items(
        connection, DefaultRootWindow(connection), XInternAtom(connection, "_NET_SUPPORTED", False), XA_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), static_cast<long>(wanted)) != supported.end();
}

std::optional<frame_extents> read_extents(Display* connection, Window window, Atom extents) {
    const std::vector<long> sides = property_items(connection, window, extents, XA_CARDINAL, 4);
    // Checked before they are ints: a CARDINAL read back may be any long.
    if (sides.size() != 4 || !std::all_of(sides.begin(), sides.end(), plausible_frame_side)) return std::nullopt;
    return frame_extents{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                         static_cast<int>(sides[3])};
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
