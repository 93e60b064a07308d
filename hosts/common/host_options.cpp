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
    "  --seed S       start as if the clock's low 16 bits were S (0 ... 65535),\n"
    "                 as ifsdrift-render --seed; default: the clock\n"
    "  --record FILE  keep the run in FILE, a replay file (seed, keys, frames\n"
    "                 and the last screen's CRC), written whole on every way out\n"
    "  --replay FILE  play a recorded run back; any key ends it; the last\n"
    "                 screen is checked against the recording\n"
    "  --capture-dir DIR  where Print Screen saves ifsdrift-SEED-FRAME.png;\n"
    "                 default: the current folder\n"
    "  --root         as a screensaver: draw on the root window, or in the window\n"
    "                 that XSCREENSAVER_WINDOW names\n"
    "  --window-id ID as a screensaver: draw into the X window ID (hex 0x... or\n"
    "                 decimal)\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Every long option may also be written with one dash (-window, -fps 30), as\n"
    "X programs and screensavers write them. --scale sizes the window; full\n"
    "screen shows the largest whole scale that fits. In a window, Pause freezes\n"
    "the picture until the next key, and Print Screen saves it as a PNG.\n";

namespace {

bool parse_int(std::string_view text, int& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Every long option may also be written with one dash, as X programs and
// screensaver hacks take theirs (-root, -window-id ID, -fps 30); -h is the
// only short option.
std::string long_spelling(const std::string& name) {
    return name.size() > 2 && name[0] == '-' && name[1] != '-' ? "-" + name : name;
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
        if (arguments[i] == "--") {  // the end of the options; no operand follows
            if (i + 1 < arguments.size()) return fail("unexpected argument '" + arguments[i + 1] + "'");
            break;
        }
        const auto takes_value = [](const std::string& name) {
            return name == "--scale" || name == "--fps" || name == "--colors" || name == "--window-id" ||
                   name == "--seed" || name == "--record" || name == "--replay" || name == "--capture-dir";
        };
        const read_option_result option = read_option(arguments, i, takes_value, long_spelling);
        if (!option.error.empty()) return fail(option.error);
        const std::string& name = option.name;
        const std::string& spelt = option.spelling;
        const std::optional<std::string>& value = option.value;
        if (name == "--scale") {
            if (!parse_int(*value, options.scale) || options.scale < 1 || options.scale > 64) {
                return fail(spelt + ": '" + *value + "' is not a whole number from 1 to 64");
            }
        } else if (name == "--fps") {
            int fps = 0;
            if (!parse_int(*value, fps) || fps > 1000) return fail(spelt + ": '" + *value + "' is not a whole number from 0 to 1000");
            options.fps = fps;
        } else if (name == "--colors") {
            if (*value == "auto") options.colours = colour_depth::automatic;
            else if (*value == "truecolor" || *value == "24bit") options.colours = colour_depth::truecolor;
            else if (*value == "256") options.colours = colour_depth::palette256;
            else return fail(spelt + ": '" + *value + "' is not auto, truecolor or 256");
        } else if (name == "--window-id") {
            options.window_id = parse_window_id(*value);
            if (!options.window_id) return fail(spelt + ": '" + *value + "' is not an X window ID");
        } else if (name == "--seed") {
            int seed = 0;
            if (!parse_int(*value, seed) || seed > 65535) return fail(spelt + ": '" + *value + "' is not a whole number from 0 to 65535");
            options.seed = static_cast<std::uint16_t>(seed);
        } else if (name == "--record" || name == "--replay" || name == "--capture-dir") {
            if (value->empty()) return fail(spelt + ": the name is empty");
            (name == "--record" ? options.record : name == "--replay" ? options.replay : options.capture_directory) = *value;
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
        } else if (name.size() > 1 && name[0] == '-') {
            return fail("unknown option '" + spelt + "'");
        } else {
            return fail("unexpected argument '" + name + "'");
        }
    }
    if (options.replay && options.seed) return fail("--seed: a replay has its own seed");
    if (options.replay && options.record) return fail("--record: a replay is recorded already");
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
