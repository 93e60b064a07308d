#include "hosts/render/options.hpp"

#include "hosts/common/command_line.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace ifsdrift::render {

const char usage_text[] =
    "Usage: ifsdrift-render [OPTION]...\n"
    "Runs ifsdrift headless, frame by frame, and records what it shows.\n"
    "\n"
    "Options:\n"
    "  --seed S       start as if the clock's low 16 bits were S (0 ... 65535);\n"
    "                 default: the clock\n"
    "  --frames N     stop after N frames (N >= 1); default: when the program ends\n"
    "  --keys LIST    keys typed during frames: F:K[,F:K]..., F from 1, K one\n"
    "                 character or one of space esc enter tab backspace f1 ... f12\n"
    "                 up down left right home end pgup pgdn ins del comma, with\n"
    "                 shift-, ctrl- or alt- (ctrl-c, alt-x, ctrl-f1), or raw:CC:SS\n"
    "                 (character and scan code in hex); default: none\n"
    "  --trace        one JSON line per frame on standard output: frame, locked,\n"
    "                 maps, crc32 of the screen's colour indices; default: off\n"
    "  --png DIR      write the recorded frames as DIR/frame-000001.png and on\n"
    "                 (numbered by frame), 4-bit indexed, with the seed, the frame\n"
    "                 and the keys in text chunks; DIR is made if missing;\n"
    "                 default: none\n"
    "  --gif FILE     write the recorded frames as one animated GIF that loops\n"
    "                 forever; default: none\n"
    "  --fps N        the GIF plays the program's frames at N a second (1 ... 1000);\n"
    "                 default: 50. GIF delays are whole hundredths, at least 2:\n"
    "                 above 50 a second the GIF shows the frame of every second\n"
    "                 hundredth and leaves the others out; the run's length\n"
    "                 stays right\n"
    "  --every K      record every K-th frame only (K >= 1); default: 1. In the\n"
    "                 GIF each recorded frame stays for K frames' time\n"
    "  --skip N       record nothing of the first N frames (N >= 0); default: 0\n"
    "  --jobs N       encode on N threads (1 ... 256); default: one for each\n"
    "                 processor. The files are the same whatever N is\n"
    "  --quiet        no progress line; default: progress on standard error when\n"
    "                 it is a terminal\n"
    "  --help         show this help and exit\n"
    "\n"
    "--trace always covers every frame run, --every and --skip only choose what\n"
    "--png and --gif record. Files are written under a temporary name and renamed\n"
    "when complete, so that a failed or interrupted run leaves no partial file.\n"
    "\n"
    "Exit status: 0 on success, 1 when output cannot be written, 2 on a usage\n"
    "error, 128 + the signal when ended by SIGINT, SIGTERM or SIGHUP.\n";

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
        const auto takes_value = [](const std::string& name) {
            return name == "--seed" || name == "--frames" || name == "--keys" || name == "--png" || name == "--gif" ||
                   name == "--fps" || name == "--every" || name == "--skip" || name == "--jobs";
        };
        const host::read_option_result option = host::read_option(arguments, i, takes_value);
        if (!option.error.empty()) return fail(option.error);
        const std::string& name = option.name;
        const std::optional<std::string>& value = option.value;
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
            host::key_script script = host::parse_key_script(*value);
            if (!script.error.empty()) return fail("--keys: " + script.error);
            options.keys_text = *value;
            options.keys = std::move(script.keys);
        } else if (name == "--png") {
            if (value->empty()) return fail("--png: the directory name is empty");
            options.png_directory = *value;
        } else if (name == "--gif") {
            if (value->empty()) return fail("--gif: the file name is empty");
            options.gif_path = *value;
        } else if (name == "--fps" || name == "--every" || name == "--skip" || name == "--jobs") {
            std::int64_t number = 0;
            if (!parse_number(*value, number)) return fail(name + ": '" + *value + "' is not a number");
            const std::int64_t lowest = name == "--skip" ? 0 : 1;
            const std::int64_t highest = name == "--fps" ? 1000 : name == "--jobs" ? max_jobs : INT64_MAX;
            if (number < lowest || number > highest) {
                return fail(name + ": " + *value +
                            (highest == INT64_MAX ? " is less than " + std::to_string(lowest)
                                                  : " is outside " + std::to_string(lowest) + " ... " + std::to_string(highest)));
            }
            if (name == "--fps") options.fps = static_cast<int>(number);
            if (name == "--every") options.every = number;
            if (name == "--skip") options.skip = number;
            if (name == "--jobs") options.jobs = static_cast<int>(number);
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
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
    if (options.frames && options.skip >= *options.frames && (options.png_directory || options.gif_path)) {
        return fail("--skip: " + std::to_string(options.skip) + " leaves none of the " + std::to_string(*options.frames) +
                    " frames of --frames to record");
    }
    return parsed;
}

}  // namespace ifsdrift::render
