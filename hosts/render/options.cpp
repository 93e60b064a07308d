/*
 * Turns the command line into one consistent set of render options, or into the first error found.
 * A table of rows drives both the parsing and the help text; each row names the member it fills.
 * Rules that involve several options run afterwards in settle: a replay first supplies seed,
 * frames and keys, then clashing outputs are refused, the single frame and the run's end are
 * matched, and runs that record nothing or never end are turned away. Each check returns an empty
 * string when it has no objection.
 */
#include "hosts/render/options.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <span>
#include <string_view>

#include "animation/program_main.hpp"
#include "hosts/common/command_line.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/outside_text.hpp"
#include "machine/dos_console.hpp"

#ifndef IFSDRIFT_VERSION
// Stands in when the build defines no version, so that --version still prints a line.
#define IFSDRIFT_VERSION "unknown"
#endif

namespace ifsdrift::render {

std::string version_text() { return std::string("ifsdrift-render ") + IFSDRIFT_VERSION + "\n"; }

namespace {

// Keeps the list both as typed and parsed, the same two members that play_replay fills. On a bad
// list neither is touched, and the message starts with the option as the user spelt it.
std::string take_keys(render_options& options, const host::given_option& given) {
    host::key_script script = host::parse_key_script(given.value);
    if (!script.error.empty()) return std::string(given.spelling) + ": " + script.error;
    options.keys_text = std::string(given.value);
    options.keys = std::move(script.keys);
    return {};
}

using host::set_flag;
using host::take_name;
using host::take_number;
using kind = host::value_kind;

// In the order --help lists them.
constexpr host::option_row<render_options> render_option_rows[] = {
    {{"seed", 0, kind::number, "S", host::seed_range, {},
      "start as if the clock's low 16 bits were S {range};\n"
      "default: the clock"},
     take_number<&render_options::seed>},
    {{"frames", 0, kind::number, "N", host::frame_range, {}, "stop after N frames {range}; default: when the program ends"},
     take_number<&render_options::frames>},
    {{"keys", 0, kind::text, "LIST", {}, {},
      "keys typed during frames: F:K[,F:K]..., F from 1, K one\n"
      "character or one of space esc enter tab backspace f1 ... f12\n"
      "up down left right home end pgup pgdn ins del comma, with\n"
      "shift-, ctrl- or alt- (ctrl-c, alt-x, ctrl-f1), or raw:CC:SS\n"
      "(character and scan code in hex); default: none"},
     take_keys},
    {{"replay", 0, kind::text, "FILE", {}, {},
      "run the recorded seed, keys and frames of a replay file\n"
      "(ifsdrift --record) and check the last screen against it",
      "seed keys frames"},
     take_name<&render_options::replay_path>},
    {{"trace", 0, kind::none, "", {}, {},
      "one JSON line per frame on standard output: frame, locked,\n"
      "maps, crc32 of the screen's colour indices; default: off"},
     set_flag<&render_options::trace>},
    {{"png", 0, kind::text, "DIR", {}, {},
      "write the recorded frames as DIR/frame-000001.png and on\n"
      "(numbered by frame), 4-bit indexed, with the seed, the frame\n"
      "and the keys in text chunks; DIR is made if missing;\n"
      "default: none"},
     take_name<&render_options::png_directory>},
    {{"gif", 0, kind::text, "FILE", {}, {},
      "write the recorded frames as one animated GIF that loops\n"
      "forever; '-' is standard output; default: none"},
     take_name<&render_options::gif_path>},
    {{"frame-png", 0, kind::text, "FILE", {}, {},
      "write one frame, the one --at chooses, as the PNG FILE\n"
      "(as --png writes frames); '-' is standard output;\n"
      "default: none"},
     take_name<&render_options::still_path>},
    {{"at", 0, kind::number, "N", host::frame_range, {},
      "the frame that --frame-png writes {range}; the run stops\n"
      "there unless --frames says otherwise; default: the last\n"
      "frame of --frames"},
     take_number<&render_options::still_frame>},
    {{"scale", 0, kind::number, "N", scale_range, default_scale,
      "each pixel of --png, --gif and --frame-png becomes an N x N\n"
      "square of the same colour {range}; default: {default}"},
     take_number<&render_options::scale>},
    {{"fps", 0, kind::number, "N", gif_fps_range, default_gif_fps,
      "the GIF plays the program's frames at N a second {range};\n"
      "default: {default}. GIF delays are whole hundredths, at least 2:\n"
      "above 50 a second the GIF shows the frame of every second\n"
      "hundredth and leaves the others out; the run's length\n"
      "stays right"},
     take_number<&render_options::fps>},
    {{"every", 0, kind::number, "K", host::frame_range, default_every,
      "record every K-th frame only {range}; default: {default}. In the\n"
      "GIF each recorded frame stays for K frames' time"},
     take_number<&render_options::every>},
    {{"skip", 0, kind::number, "N", skip_range, default_skip,
      "record nothing of the first N frames {range}; default: {default}"},
     take_number<&render_options::skip>},
    {{"jobs", 0, kind::number, "N", jobs_range, {},
      "encode on N threads {range}; default: one for each\n"
      "processor; --trace alone needs one. The files are the\n"
      "same whatever N is"},
     take_number<&render_options::jobs>},
    {{"quiet", 'q', kind::none, "", {}, {},
      "no progress line; default: progress on standard error when\n"
      "it is a terminal"},
     set_flag<&render_options::quiet>},
    {{"help", 'h', kind::none, "", {}, {}, "show this help and exit"}, set_flag<&render_options::help>},
    {{"version", 0, kind::none, "", {}, {}, "show the version and exit"}, set_flag<&render_options::version>},
};

// Long options with two dashes only; -q and -h are shorthands that --help
// leaves out. "-" and "--" are unknown options, not operand marks.
constexpr host::spelling_rules render_spelling{};

// Built at start-up, because the option and conflict lists are generated from the table.
// usage_text points into this string, so it has to be defined further down: within one file such
// objects are initialised in order of definition.
const std::string usage_storage =
    "Usage: ifsdrift-render [OPTION]...\n"
    "Runs ifsdrift headless, frame by frame, and records what it shows.\n"
    "\n"
    "Options:\n" +
    host::options_help(render_option_rows, render_spelling) +
    "\n"
    "Options that cannot be given together:\n" +
    host::conflicts_help(render_option_rows) +
    "\n"
    "--trace always covers every frame run, --every and --skip only choose what\n"
    "--png and --gif record. Without --trace, --png, --gif or --frame-png, a run\n"
    "needs --frames: it only measures how fast the program runs.\n"
    "\n"
    "--png, --gif and --frame-png need an end to the run: --frames N, a key in\n"
    "--keys that quits the program (one that is not a command), or --replay,\n"
    "which has its frames.\n"
    "\n"
    "Files are written under a temporary name and renamed when complete, so that\n"
    "a failed or interrupted run leaves no partial file. A FILE that is a\n"
    "symbolic link has its target replaced; a character device or a FIFO is\n"
    "written to directly. The folders that FILE needs are made if missing.\n"
    "\n"
    "Exit status: 0 on success, 1 when output cannot be written or a replay\n"
    "diverged, 2 on a usage error or a bad replay file. A signal that ends a\n"
    "process (SIGINT, SIGTERM, SIGPIPE, ...) ends it by that signal, once its\n"
    "temporary files are removed (128 + N in a shell).\n";

// An output that was not asked for counts as no.
bool is_standard_output(const std::optional<std::string>& path) { return path && *path == formats::standard_output_name; }

// Whether the script ends the program: a key that is not a command reaches
// the type-ahead buffer (the program reads one a frame, so it gets there),
// or a Ctrl-C finds the buffer full (DOS breaks at once). The buffer fills
// as the session types: a frame's keys at its poll, then the program reads one.
bool script_ends_the_program(std::span<const host::scripted_key> keys) {
    // The keys must be in frame order, since the gap between two keys' frames is the number of
    // reads in between. With three command keys in frame 5 and one in frame 7, queued reaches 3,
    // drops by 2 to 1, and the last key makes it 2.
    std::int64_t queued = 0;
    std::int64_t frame = 0;
    for (const host::scripted_key& typed : keys) {
        // Held at zero, because frames that pass with an empty buffer read nothing and must not
        // make room in advance.
        queued = std::max<std::int64_t>(0, queued - (typed.frame - frame));
        frame = typed.frame;
        const std::uint8_t character = typed.key.character;
        // A key that finds the buffer full is lost unless it is Ctrl-C: it is not counted, and
        // even a key that would quit does not end the run.
        if (queued < pc::dos_console::type_ahead_keys) {
            ++queued;
            if (!is_command_key(character)) return true;
        } else if (character == pc::ctrl_c) {
            return true;
        }
    }
    return false;
}

// The standard output pair, named as given.
std::string standard_output_clash(const render_options& options) {
    // With three writers only the first two are named; once the user drops one, the next attempt
    // names the remaining pair.
    const std::vector<std::string> writers = standard_output_writers(options);
    if (writers.size() < 2) return {};
    return host::conflict_problem(writers[0], writers[1], "both write to standard output");
}

// A name as an absolute path without "." or ".." or a trailing slash, for
// names that need not exist yet.
std::filesystem::path spelt_out(const std::filesystem::path& path) {
    // Only the text of the name is worked on, so links are not followed. From /work, "out/"
    // becomes "/work/out/", whose last part is empty, and the step to the parent gives
    // "/work/out", the same as for "out".
    std::error_code ignored;
    std::filesystem::path normal = std::filesystem::absolute(path, ignored).lexically_normal();
    if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
    return normal;
}

// Whether the file is where --png DIR puts a frame, under a frame's name.
bool is_frame_of(const std::string& path, const std::string& directory) {
    // Six digits or more: frame-000001.png matches, while frame-12.png does not and can never
    // collide. It is static so that the pattern is compiled once.
    static const std::regex frame_name("frame-[0-9]{6,}\\.png");
    const std::filesystem::path file(path);
    if (!std::regex_match(file.filename().string(), frame_name)) return false;
    // A bare file name has an empty parent, which stands for the current folder but could not be
    // looked up as one.
    const std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code error;
    // The lookup sees through links but needs both folders to exist. Since DIR may not be made
    // yet, the spelt-out names are compared when it finds no match.
    if (std::filesystem::equivalent(parent, directory, error) && !error) return true;
    return spelt_out(parent) == spelt_out(directory);
}

// Whether two names are one file: the same name, or the same existing file
// through links.
bool same_file(const std::string& a, const std::string& b) {
    // An output from an earlier run may be reached through a link, which only the file system can
    // tell. For files still to be written the names have to decide.
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    return spelt_out(a) == spelt_out(b);
}

// Outputs that cannot both be written: to standard output, to one file, or
// a file where --png puts a frame.
std::string outputs_problem(const render_options& options) {
    // Checked first, because standard_output_writers does not look at --png and so would never
    // report it.
    if (options.png_directory && *options.png_directory == formats::standard_output_name) {
        return "--png: a folder of frames cannot go to standard output (write ./- for a folder named '-')";
    }
    if (std::string clash = standard_output_clash(options); !clash.empty()) return clash;
    // Two outputs named "-" were already refused by the clash check above. Here "-" is left out
    // because it means the stream, not a file of that name.
    if (options.gif_path && options.still_path && !is_standard_output(options.gif_path) &&
        same_file(*options.gif_path, *options.still_path)) {
        return host::conflict_problem("--gif " + host::shown_path(*options.gif_path),
                                      "--frame-png " + host::shown_path(*options.still_path), "both write the same file");
    }
    // The pairs hold pointers to the optionals: *path asks whether the option was given, and
    // **path is its text.
    for (const auto& [path, option] : {std::pair{&options.gif_path, "--gif"}, {&options.still_path, "--frame-png"}}) {
        if (options.png_directory && *path && !is_standard_output(*path) && is_frame_of(**path, *options.png_directory)) {
            return host::conflict_problem("--png " + host::shown_path(*options.png_directory), std::string(option) + " " + host::shown_path(**path),
                                          "a frame would take its name");
        }
    }
    return {};
}

// --frame-png's frame and the run's end, each the other's where only one is given.
std::string settle_still_frame(render_options& options) {
    // Afterwards, if --frame-png was given, both still_frame and frames are set. --at 30 alone
    // ends the run at frame 30; --frames 100 alone writes frame 100; given together, both stay as
    // they are, provided that --at is not the later one.
    if (options.still_frame && !options.still_path) return "--at: there is no --frame-png to write that frame";
    if (!options.still_path) return {};
    if (!options.still_frame && !options.frames) return "--frame-png: say which frame with --at N or --frames N";
    if (options.still_frame && options.frames && *options.still_frame > *options.frames) {
        return "--at: " + std::to_string(*options.still_frame) + " is after the last frame of --frames (" +
               std::to_string(*options.frames) + ")";
    }
    if (!options.frames) options.frames = options.still_frame;  // nothing is asked of the frames after
    if (!options.still_frame) options.still_frame = options.frames;
    return {};
}

// A run that records nothing, never ends, or skips all it would record.
std::string recording_problem(const render_options& options) {
    // --frames alone is enough here, as a timing run needs no output.
    if (!options.trace && !options.png_directory && !options.gif_path && !options.still_path && !options.frames) {
        return "nothing would be recorded: give --trace, --png DIR, --gif FILE or --frame-png FILE "
               "(or --frames N for a timing run)";
    }
    // A recording without an end fills the disk, or its reader, for ever.
    if (!options.frames && !script_ends_the_program(options.keys)) {
        // When both are given, the message names --png only.
        const char* output = options.png_directory ? "--png" : options.gif_path ? "--gif" : nullptr;
        if (output != nullptr) {
            return std::string(output) + ": the run would never end: add --frames N, or a key in --keys that quits the program";
        }
    }
    // Frames count from 1, so --frames 10 with --skip 10 leaves nothing, while --skip 9 still
    // leaves frame 10. The single frame and the trace do not depend on --skip.
    if (options.frames && options.skip >= *options.frames && (options.png_directory || options.gif_path)) {
        return "--skip: " + std::to_string(options.skip) + " leaves none of the " + std::to_string(*options.frames) +
               " frames of --frames to record";
    }
    return {};
}

// An output that would replace the replay it plays (through links too):
// the run would destroy its own input.
std::string replaces_the_replay(const render_options& options, const std::string& replay_path) {
    struct stat replay {};
    // If the replay can no longer be looked up there is nothing to compare the outputs with, so no
    // clash is reported.
    if (::stat(replay_path.c_str(), &replay) != 0) return {};
    // Device and inode together identify a file whatever its name, so symbolic and hard links to
    // the replay are recognised too.
    const auto is_replay = [&replay](const struct stat& other) {
        return other.st_dev == replay.st_dev && other.st_ino == replay.st_ino;
    };
    const auto clash = [&](const std::string& output) {
        return host::conflict_problem(output, "--replay " + host::shown_path(replay_path),
                                      "it would write over the replay it plays");
    };
    // Shared by the lookups below, and read only after one of them has succeeded.
    struct stat status {};
    for (const auto& [path, option] : {std::pair{&options.gif_path, "--gif"}, {&options.still_path, "--frame-png"}}) {
        if (!*path) continue;
        // An output that does not exist yet cannot be the replay, so a failed lookup counts as no
        // clash.
        const bool named = !is_standard_output(*path) && ::stat((*path)->c_str(), &status) == 0;
        if (named && is_replay(status)) return clash(std::string(option) + " " + host::shown_path(**path));
    }
    // The shell may have redirected standard output to the replay. No option carries that file's
    // name, so the open descriptor is examined instead.
    const bool to_standard_output = options.trace || is_standard_output(options.gif_path) || is_standard_output(options.still_path);
    if (to_standard_output && ::fstat(STDOUT_FILENO, &status) == 0 && is_replay(status)) {
        return clash(std::string(options.trace ? "--trace" : is_standard_output(options.gif_path) ? "--gif -" : "--frame-png -") +
                     " (standard output)");
    }
    // The frames go into the replay's folder, where a frame could take its name.
    std::error_code error;
    // The replay's links are resolved before its parent is taken, which gives the folder that
    // really holds the file. The whole folder is refused, whatever the replay is called. A DIR
    // that does not exist yet makes the lookup fail and passes.
    if (options.png_directory &&
        std::filesystem::equivalent(std::filesystem::canonical(replay_path, error).parent_path(), *options.png_directory, error) &&
        !error) {
        return host::conflict_problem("--png " + host::shown_path(*options.png_directory), "--replay " + host::shown_path(replay_path),
                                      "the folder holds the replay it plays");
    }
    return {};
}

// The seed, frames and keys of --replay's file.
std::string play_replay(render_options& options) {
    // On failure the options stay as they were. Otherwise the file's values go into the same
    // members that --seed, --frames and --keys fill, so the later checks and the run treat both
    // alike.
    formats::read_replay_result replay = formats::read_replay_file(*options.replay_path);
    if (!replay.error.empty()) return replay.error;
    options.seed = replay.run.seed;
    options.frames = replay.run.frames;
    options.keys = replay.run.keys;
    // Written back from the parsed keys, so keys_text is filled just as it would be from --keys.
    options.keys_text = host::key_script_text(replay.run.keys);
    // Moved last, because the lines above still read from it.
    options.replay = std::move(replay.run);
    return {};
}

// What the options say together that none says alone, in the order told.
std::string settle(render_options& options) {
    // Has to come first: the frames and keys of the replay decide below whether the run has an end
    // and whether --at lies within it.
    if (options.replay_path) {
        if (std::string error = play_replay(options); !error.empty()) return error;
    }
    if (std::string error = outputs_problem(options); !error.empty()) return error;
    // Before recording_problem, which would otherwise see a run with only --at as one without an
    // end.
    if (std::string error = settle_still_frame(options); !error.empty()) return error;
    if (std::string error = recording_problem(options); !error.empty()) return error;
    // Last, when the outputs are known to be consistent with each other; it only looks at files
    // and changes no option.
    if (options.replay_path) return replaces_the_replay(options, *options.replay_path);
    return {};
}

}  // namespace

const char* const usage_text = usage_storage.c_str();

// The order matters to standard_output_clash, which names the first two. --png is absent, as it
// writes to a folder.
std::vector<std::string> standard_output_writers(const render_options& options) {
    std::vector<std::string> writers;
    if (options.trace) writers.emplace_back("--trace");
    if (is_standard_output(options.gif_path)) writers.emplace_back("--gif -");
    if (is_standard_output(options.still_path)) writers.emplace_back("--frame-png -");
    return writers;
}

parsed_options parse_options(const std::vector<std::string>& arguments) {
    parsed_options parsed;
    parsed.error = host::read_options(render_option_rows, render_spelling, arguments, parsed.options);
    // With --help or --version the combined checks are skipped, so that either works alone without
    // being told that nothing would be recorded. A mistake found while reading the options is
    // still reported, even next to --help. After an error the options may be partly filled, so the
    // caller looks at error first.
    if (parsed.error.empty() && !parsed.options.help && !parsed.options.version) parsed.error = settle(parsed.options);
    return parsed;
}

}  // namespace ifsdrift::render
