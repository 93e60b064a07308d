#include "hosts/common/host_options.hpp"

#include "hosts/common/command_line.hpp"

#include <cctype>
#include <charconv>
#include <string_view>

namespace ifsdrift::host {

const char host_usage_text[] =
    "Usage: ifsdrift [OPTION]...\n"
    "Draws the attractor of three drifting affine maps, full screen.\n"
    "Keys: 0-3 lock maps to uniform scaling; E Q R T W Y choose map weights;\n"
    "N new random weights; any other key quits.\n"
    "\n"
    "  --window       in a window instead of full screen (Alt+Enter toggles)\n"
    "  --scale N      window size: N times 640 x 480; default: the largest that fits\n"
    "  --fps N        frames a second (default 60 on the desktop, 30 in a\n"
    "                 terminal); 0: as fast as the machine allows\n"
    "  --terminal     draw in this terminal (also when no display can be opened)\n"
    "  --colors MODE  in a terminal: auto, truecolor or 256 (default auto)\n"
    "  --stats        print frame figures on exit\n"
    "  --root         as a screensaver: draw on the root window, or in the window\n"
    "                 that XSCREENSAVER_WINDOW names\n"
    "  --window-id ID as a screensaver: draw into the X window ID (hex 0x... or\n"
    "                 decimal)\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n";

namespace {

bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

parsed_host_options parse_host_options(const std::vector<std::string>& arguments) {
    parsed_host_options parsed;
    host_options& options = parsed.options;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The single-dash spellings that screensavers pass to their hacks.
        const auto rename = [](const std::string& name) {
            return name == "-root" || name == "-window-id" ? "-" + name : name;
        };
        const auto takes_value = [](const std::string& name) {
            return name == "--scale" || name == "--fps" || name == "--colors" || name == "--window-id";
        };
        const read_option_result option = read_option(arguments, i, takes_value, rename);
        if (!option.error.empty()) return fail(option.error);
        const std::string& name = option.name;
        const std::optional<std::string>& value = option.value;
        if (name == "--scale") {
            if (!parse_int(*value, options.scale) || options.scale < 1 || options.scale > 64) {
                return fail("--scale: '" + *value + "' is not a whole number from 1 to 64");
            }
        } else if (name == "--fps") {
            int fps = 0;
            if (!parse_int(*value, fps) || fps > 1000) return fail("--fps: '" + *value + "' is not a whole number from 0 to 1000");
            options.fps = fps;
        } else if (name == "--colors") {
            if (*value == "auto") options.colours = colour_depth::automatic;
            else if (*value == "truecolor" || *value == "24bit") options.colours = colour_depth::truecolor;
            else if (*value == "256") options.colours = colour_depth::palette256;
            else return fail("--colors: '" + *value + "' is not auto, truecolor or 256");
        } else if (name == "--window-id") {
            options.window_id = parse_window_id(*value);
            if (!options.window_id) return fail("--window-id: '" + *value + "' is not an X window ID");
        } else if (name == "--root") {
            options.root = true;
        } else if (name == "--window") {
            options.window = true;
        } else if (name == "--terminal") {
            options.terminal = true;
        } else if (name == "--stats") {
            options.stats = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name.rfind("-", 0) == 0) {
            return fail("unknown option '" + name + "'");
        } else {
            return fail("unexpected argument '" + name + "'");
        }
    }
    return parsed;
}

std::optional<std::uint64_t> parse_window_id(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return value;  // X resource IDs have 32 bits
}

}  // namespace ifsdrift::host
