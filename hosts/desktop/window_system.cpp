#include "hosts/desktop/window_system.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "hosts/common/command_line.hpp"
#include "hosts/common/host_options.hpp"

namespace ifsdrift::desktop {
namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// A value from the environment, quoted, as messages show outside text.
std::string quoted(const char* value) {
    std::string text = host::escape_control_characters(value);
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

bool is_socket(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

window_system_environment current_window_system_environment() {
    return {std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")};
}

std::string wayland_socket_problem(const window_system_environment& environment) {
    if (!is_set(environment.wayland)) return "";
    const std::string name = environment.wayland;
    // libwayland's rule: an absolute name is the socket, a relative one is in
    // XDG_RUNTIME_DIR. Checked here because libwayland says why it fails on
    // standard error itself, in a line of its own.
    if (name.front() != '/' && !is_set(environment.xdg_runtime_dir)) return "XDG_RUNTIME_DIR is not set";
    const std::string path = name.front() == '/' ? name : std::string(environment.xdg_runtime_dir) + "/" + name;
    if (!is_socket(path)) return "no socket " + quoted(path.c_str());
    return "";
}

std::string sdl_video_drivers(const window_system_environment& environment) {
    const bool x11 = is_set(environment.x11);
    const bool wayland = is_set(environment.wayland) && wayland_socket_problem(environment).empty();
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
        const std::string problem = wayland_socket_problem(environment);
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
    if (const std::optional<std::uint64_t> window = parse_xscreensaver_window(xscreensaver_window).window) return window;
    if (options.root) return 0;
    return std::nullopt;
}

}  // namespace ifsdrift::desktop
