#include "hosts/render/options.hpp"

#include <charconv>
#include <string_view>

namespace ifsdrift::render {

const char usage_text[] =
    "Usage: ifsdrift-render [OPTION]...\n"
    "Runs ifsdrift headless, frame by frame, and records what it shows.\n"
    "\n"
    "  --seed S       start as if the clock's low 16 bits were S (0 ... 65535);\n"
    "                 default: the clock\n"
    "  --frames N     stop after N frames (N >= 1); default: when the program ends\n"
    "  --keys LIST    keys typed during frames: F:K[,F:K]..., F from 1, K one\n"
    "                 character or one of space esc enter tab backspace f1 ... f12\n"
    "                 up down left right home end pgup pgdn ins del\n"
    "  --trace        one JSON line per frame on standard output: frame, locked,\n"
    "                 maps, crc32 of the screen's colour indices\n"
    "  --png DIR      write DIR/frame-000001.png and on\n"
    "  --help         show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when output cannot be written (or the program\n"
    "could not allocate its memory), 2 on a usage error, 128 + N when stopped by\n"
    "signal N (SIGINT, SIGTERM, SIGHUP: after the frame being drawn).\n";

namespace {

// A whole decimal number; false for anything else (signs, spaces, overflow).
bool parse_number(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '-') ++first;  // read negatives so that the message can say what is wrong
    if (first == last || *first < '0' || *first > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), last, value);
    return error == std::errc{} && end == last;
}

}  // namespace

parsed_options parse_options(const std::vector<std::string>& arguments) {
    parsed_options parsed;
    render_options& options = parsed.options;
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const bool takes_value = name == "--seed" || name == "--frames" || name == "--keys" || name == "--png";
        if (takes_value && !value) {
            if (i + 1 >= arguments.size()) return fail("option '" + name + "' needs a value");
            value = arguments[++i];
        } else if (!takes_value && value) {
            return fail("option '" + name + "' takes no value");
        }
        if (name == "--seed") {
            std::int64_t seed = 0;
            if (!parse_number(*value, seed)) return fail("--seed: '" + *value + "' is not a number");
            if (seed < 0 || seed > 65535) return fail("--seed: " + *value + " is outside 0 ... 65535");
            options.seed = static_cast<std::uint16_t>(seed);
        } else if (name == "--frames") {
            std::int64_t frames = 0;
            if (!parse_number(*value, frames)) return fail("--frames: '" + *value + "' is not a number");
            if (frames < 1) return fail("--frames: " + *value + " is not a positive number of frames");
            options.frames = frames;
        } else if (name == "--keys") {
            key_script script = parse_key_script(*value);
            if (!script.error.empty()) return fail("--keys: " + script.error);
            options.keys_text = *value;
            options.keys = std::move(script.keys);
        } else if (name == "--png") {
            if (value->empty()) return fail("--png: the directory name is empty");
            options.png_directory = *value;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name.rfind("-", 0) == 0) {
            return fail("unknown option '" + name + "'");
        } else {
            return fail("unexpected argument '" + name + "'");
        }
    }
    return parsed;
}

}  // namespace ifsdrift::render
