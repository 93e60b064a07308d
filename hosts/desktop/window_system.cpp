/*
 * Turns the display names in the environment into a choice of SDL video drivers, and into the
 * words shown when none works. Wayland is checked in two stages: the name and its socket file
 * first, without connecting, then a real connection whose registry is searched for a seat. The
 * driver list and the failure message both use the second stage, so either may open and close a
 * connection of its own on each call. The XSCREENSAVER_WINDOW functions stand apart: one parser
 * gives a window or an error, and its two callers each take one half of that result.
 */
#include "hosts/desktop/window_system.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hosts/common/command_line.hpp"
#include "hosts/common/host_options.hpp"
#include "hosts/common/outside_text.hpp"

namespace ifsdrift::desktop {
namespace {

// A variable set to nothing counts as unset, so code past this check can rely on at least one
// character.
bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// A value from the environment, quoted, as messages show outside text
// (escaped, and cut when long; a path has a path's room).
std::string quoted(const char* value, std::size_t longest_bytes = host::longest_shown_bytes) {
    std::string text = host::shown_text(value, longest_bytes);
    // The quotes go on after the text is cut, so they do not count towards longest_bytes and the
    // closing one is not lost.
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

bool is_socket(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// libwayland's rule: an absolute name is the socket, a relative one is in
// XDG_RUNTIME_DIR (set: wayland_socket_problem checks it first).
std::string wayland_socket_path(const window_system_environment& environment) {
    const std::string name = environment.wayland;
    // front() needs a name that is not empty, which callers establish first. With XDG_RUNTIME_DIR
    // "/run/user/1000", the name "wayland-0" gives "/run/user/1000/wayland-0".
    return name.front() == '/' ? name : std::string(environment.xdg_runtime_dir) + "/" + name;
}

// A connection to the socket, or -1 with errno set. Made here rather than by
// wl_display_connect, which would take WAYLAND_SOCKET's descriptor instead,
// and from SDL.
int connect_to(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero must fit too; the copy below takes size()
    // + 1 bytes.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and the caller words its message from the error that connect
        // left.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the compositor's registry names a seat.
bool offers_seat(wl_display* display) {
    bool seat = false;
    static const wl_registry_listener listener{
        .global = [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
        },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    if (registry == nullptr) return false;
    wl_registry_add_listener(registry, &listener, &seat);
    // The globals are announced while the round trip runs, and the listener writes the answer into
    // the local seat through its data pointer. Once it returns, the list is complete and seat is
    // final; a negative result means that the compositor did not answer.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    return answered && seat;
}

}  // namespace

window_system_environment current_window_system_environment() {
    return {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")};
}

std::string wayland_socket_problem(const window_system_environment& environment) {
    // Unset is no problem but no display either, so a caller that needs a usable compositor must
    // test is_set as well, as sdl_video_drivers does.
    if (!is_set(environment.wayland)) return "";
    // Checked here because libwayland says why it fails on standard error
    // itself, in a line of its own.
    if (environment.wayland[0] != '/' && !is_set(environment.xdg_runtime_dir)) return "XDG_RUNTIME_DIR is not set";
    const std::string path = wayland_socket_path(environment);
    if (!is_socket(path)) return "no socket " + quoted(path.c_str(), host::longest_shown_path_bytes);
    return "";
}

std::string wayland_display_problem(const window_system_environment& environment) {
    if (!is_set(environment.wayland)) return "";
    if (std::string problem = wayland_socket_problem(environment); !problem.empty()) return problem;
    const int fd = connect_to(wayland_socket_path(environment));
    if (fd < 0) return std::string("cannot connect: ") + std::strerror(errno);
    wl_display* display = wl_display_connect_to_fd(fd);
    if (display == nullptr) {
        close(fd);
        return "cannot connect";
    }
    const bool seat = offers_seat(display);
    // Read before the disconnect frees the display, and tested before the seat: offers_seat
    // returns false for a broken connection too, which would otherwise be reported as a missing
    // keyboard.
    const int error = wl_display_get_error(display);
    wl_display_disconnect(display);  // closes fd
    if (error != 0) return std::string("the compositor broke the connection: ") + std::strerror(error);
    return seat ? "" : "the compositor offers no seat: no keyboard";
}

std::string sdl_video_drivers(const window_system_environment& environment) {
    const bool x11 = is_set(environment.x11);
    // Only Wayland is tried out here; X counts as soon as DISPLAY is set. With DISPLAY ":0" and a
    // compositor without a seat, the result is "x11".
    const bool wayland = is_set(environment.wayland) && wayland_display_problem(environment).empty();
    if (x11 && wayland) return "x11,wayland";
    return x11 ? "x11" : wayland ? "wayland" : "";
}

std::string no_window_system_message(const window_system_environment& environment) {
    const bool x11 = is_set(environment.x11);
    const bool wayland = is_set(environment.wayland);
    if (!x11 && !wayland) return "no display to open (is DISPLAY or WAYLAND_DISPLAY set?)";
    std::string message = "cannot open ";
    if (x11) message += "the X display " + quoted(environment.x11) + " (DISPLAY)";
    if (x11 && wayland) message += " nor ";
    if (wayland) {
        message += "the Wayland display " + quoted(environment.wayland) + " (WAYLAND_DISPLAY";
        // The compositor is asked afresh, so the problem may be empty although opening a window
        // failed; then only the variable is named. With a missing socket the bracket reads
        // "(WAYLAND_DISPLAY: no socket '/run/user/1000/wayland-9')".
        const std::string problem = wayland_display_problem(environment);
        message += problem.empty() ? ")" : ": " + problem + ")";
    }
    return message;
}

named_window parse_xscreensaver_window(const char* value) {
    if (!is_set(value)) return {};
    if (const std::optional<std::uint64_t> window = host::parse_window_id(value)) return {window, ""};
    return {std::nullopt, "XSCREENSAVER_WINDOW is " + quoted(value) + ", which is not an X window ID"};
}

std::string xscreensaver_window_error(const host::host_options& options, const char* value) {
    return options.window_id ? "" : parse_xscreensaver_window(value).error;
}

std::optional<std::uint64_t> screensaver_window(const host::host_options& options, const char* xscreensaver_window) {
    if (options.window_id) return options.window_id;
    // A malformed value falls through here just as an unset one does, so --root still gives 0. Its
    // error text comes only from xscreensaver_window_error.
    if (const std::optional<std::uint64_t> window = parse_xscreensaver_window(xscreensaver_window).window) return window;
    if (options.root) return 0;
    return std::nullopt;
}

}  // namespace ifsdrift::desktop
