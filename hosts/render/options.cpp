#include "hosts/render/options.hpp"

#include "hosts/common/command_line.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "hosts/render/output_file.hpp"
#include "hosts/render/png_file.hpp"

#ifndef IFSDRIFT_VERSION
#define IFSDRIFT_VERSION "unknown"
#endif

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
    "                 forever; '-' is standard output; default: none\n"
    "  --frame-png FILE  write one frame, the one --at chooses, as the PNG FILE\n"
    "                 (as --png writes frames); '-' is standard output;\n"
    "                 default: none\n"
    "  --at N         the frame that --frame-png writes (N >= 1); the run stops\n"
    "                 there unless --frames says otherwise; default: the last\n"
    "                 frame of --frames\n"
    "  --scale N      each pixel of --png, --gif and --frame-png becomes an N x N\n"
    "                 square of the same colour (1 ... 16); default: 1\n"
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
    "  --version      show the version and exit\n"
    "\n"
    "--trace always covers every frame run, --every and --skip only choose what\n"
    "--png and --gif record. Without --trace, --png, --gif or --frame-png, a run\n"
    "needs --frames: it only measures how fast the program runs.\n"
    "\n"
    "Files are written under a temporary name and renamed when complete, so that\n"
    "a failed or interrupted run leaves no partial file. A FILE that is a\n"
    "symbolic link has its target replaced; a character device or a FIFO is\n"
    "written to directly. The folders that FILE needs are made if missing.\n"
    "\n"
    "Exit status: 0 on success, 1 when output cannot be written, 2 on a usage\n"
    "error, 128 + the signal when ended by SIGINT, SIGTERM or SIGHUP.\n";

std::string version_text() { return std::string("ifsdrift-render ") + IFSDRIFT_VERSION + "\n"; }

namespace {

enum class number_reading { good, not_a_number, out_of_range };

// A whole decimal number, optionally negative; nothing else (no plus sign,
// no spaces).
number_reading parse_number(std::string_view text, std::int64_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const char* digits = first != last && *first == '-' ? first + 1 : first;
    if (digits == last) return number_reading::not_a_number;
    for (const char* c = digits; c != last; ++c) {
        if (*c < '0' || *c > '9') return number_reading::not_a_number;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) return number_reading::out_of_range;
    return error == std::errc{} && end == last ? number_reading::good : number_reading::not_a_number;
}

struct number_range {
    std::int64_t lowest;
    std::int64_t highest;
};

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// The options that take a number, and the numbers they take.
std::optional<number_range> range_of(const std::string& name) {
    if (name == "--seed") return number_range{0, 65535};
    if (name == "--frames" || name == "--every" || name == "--at") return number_range{1, most};
    if (name == "--skip") return number_range{0, most};
    if (name == "--fps") return number_range{1, 1000};
    if (name == "--jobs") return number_range{1, max_jobs};
    if (name == "--scale") return number_range{1, max_scale};
    return std::nullopt;
}

// Reads the value of a numeric option; an empty string, or the problem.
std::string read_number(const std::string& name, const std::string& text, number_range range, std::int64_t& value) {
    const number_reading reading = parse_number(text, value);
    if (reading == number_reading::not_a_number) return name + ": '" + text + "' is not a number";
    if (reading == number_reading::out_of_range || value < range.lowest || value > range.highest) {
        return name + ": " + text + " is out of range (" + std::to_string(range.lowest) + " ... " +
               std::to_string(range.highest) + ")";
    }
    return {};
}

bool is_standard_output(const std::optional<std::string>& path) { return path && *path == standard_output_name; }

// What the options say together that none says alone.
std::string check_together(render_options& options) {
    if (options.png_directory && *options.png_directory == standard_output_name) {
        return "--png: a folder of frames cannot go to standard output (write ./- for a folder named '-')";
    }
    const int to_standard_output =
        options.trace + is_standard_output(options.gif_path) + is_standard_output(options.still_path);
    if (to_standard_output > 1) {
        return std::string("only one of --trace, --gif - and --frame-png - can write to standard output");
    }
    if (options.still_frame && !options.still_path) return "--at: there is no --frame-png to write that frame";
    if (options.still_path) {
        if (!options.still_frame && !options.frames) return "--frame-png: say which frame with --at N or --frames N";
        if (options.still_frame && options.frames && *options.still_frame > *options.frames) {
            return "--at: " + std::to_string(*options.still_frame) + " is after the last frame of --frames (" +
                   std::to_string(*options.frames) + ")";
        }
        if (!options.frames) options.frames = options.still_frame;  // nothing is asked of the frames after
        if (!options.still_frame) options.still_frame = options.frames;
    }
    if (!options.trace && !options.png_directory && !options.gif_path && !options.still_path && !options.frames) {
        return "nothing would be recorded: give --trace, --png DIR, --gif FILE or --frame-png FILE "
               "(or --frames N for a timing run)";
    }
    if (options.frames && options.skip >= *options.frames && (options.png_directory || options.gif_path)) {
        return "--skip: " + std::to_string(options.skip) + " leaves none of the " + std::to_string(*options.frames) +
               " frames of --frames to record";
    }
    return {};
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
            return range_of(name).has_value() || name == "--keys" || name == "--png" || name == "--gif" ||
                   name == "--frame-png";
        };
        const host::read_option_result option = host::read_option(arguments, i, takes_value);
        if (!option.error.empty()) return fail(option.error);
        const std::string& name = option.name;
        const std::optional<std::string>& value = option.value;
        if (const std::optional<number_range> range = range_of(name)) {
            std::int64_t number = 0;
            if (std::string error = read_number(name, *value, *range, number); !error.empty()) return fail(error);
            if (name == "--seed") options.seed = static_cast<std::uint16_t>(number);
            if (name == "--frames") options.frames = number;
            if (name == "--at") options.still_frame = number;
            if (name == "--fps") options.fps = static_cast<int>(number);
            if (name == "--every") options.every = number;
            if (name == "--skip") options.skip = number;
            if (name == "--jobs") options.jobs = static_cast<int>(number);
            if (name == "--scale") options.scale = static_cast<int>(number);
        } else if (name == "--keys") {
            host::key_script script = host::parse_key_script(*value);
            if (!script.error.empty()) return fail("--keys: " + script.error);
            options.keys_text = *value;
            options.keys = std::move(script.keys);
        } else if (name == "--png") {
            if (value->empty()) return fail("--png: the directory name is empty");
            options.png_directory = *value;
        } else if (name == "--gif" || name == "--frame-png") {
            if (value->empty()) return fail(name + ": the file name is empty");
            (name == "--gif" ? options.gif_path : options.still_path) = *value;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--trace") {
            options.trace = true;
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
    if (options.help || options.version) return parsed;
    if (std::string error = check_together(options); !error.empty()) return fail(error);
    return parsed;
}

}  // namespace ifsdrift::render
