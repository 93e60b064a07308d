// ifsdrift's table: each option lands in its own field, with the value its
// spelling gives.
#include "hosts/common/host_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ifsdrift::host {
namespace {

// Runs argument lists through parse_host_options and checks what comes back. The first table pairs
// each list with a function that edits a default host_options; the parsed and the expected options
// are both flattened to one line of text here, so a single comparison covers the fields written
// out and a failure prints them side by side. The second table pairs each list with the exact
// error text, empty where the combination is taken. The last test gives empty file and folder
// names.
std::string described(const host_options& o) {
    // An option that was not given prints as "-", so fps left unset (fps=-) and fps set to 0
    // (fps=0) come out different.
    const auto some = [](const auto& value) {
        if (!value) return std::string("-");
        // decay_t strips the const and the reference that *value carries; without it a string
        // would not match here and would fall to to_string, which does not take one.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) return *value;
        else return std::to_string(*value);
    };
    return "window=" + std::to_string(o.window) + " scale=" + std::to_string(o.scale) + " fps=" + some(o.fps) +
           " terminal=" + std::to_string(o.terminal) + " colours=" + std::to_string(static_cast<int>(o.colours)) +
           " stats=" + std::to_string(o.stats) + " root=" + std::to_string(o.root) + " window_id=" + some(o.window_id) +
           " seed=" + some(o.seed) + " record=" + some(o.record) + " replay=" + some(o.replay) +
           " capture_directory=" + some(o.capture_directory) + " help=" + std::to_string(o.help) +
           " version=" + std::to_string(o.version);
}

TEST(host_options, each_option_sets_its_own_field) {
    // The rows mix one dash with two, and "=value" with a value in the next argument. An empty
    // list must leave the defaults. In the row with --colors twice the later one wins: 256 is
    // replaced by auto, which is the default, so nothing is expected to change. 0x2A is read as
    // hexadecimal, 2 * 16 + 10 = 42.
    const struct {
        std::vector<std::string> arguments;
        std::function<void(host_options&)> expected;
    } cases[] = {
        {{}, [](host_options&) {}},
        {{"-window"}, [](host_options& o) { o.window = true; }},
        {{"--scale=64"}, [](host_options& o) { o.scale = 64; }},
        {{"-fps", "0"}, [](host_options& o) { o.fps = 0; }},
        {{"--terminal"}, [](host_options& o) { o.terminal = true; }},
        {{"--colors", "24bit"}, [](host_options& o) { o.colours = colour_depth::truecolor; }},
        {{"--colors=256", "--colors", "auto"}, [](host_options&) {}},
        {{"-colors=256"}, [](host_options& o) { o.colours = colour_depth::palette256; }},
        {{"--stats"}, [](host_options& o) { o.stats = true; }},
        {{"-root"}, [](host_options& o) { o.root = true; }},
        {{"--window-id", "0x2A"}, [](host_options& o) { o.window_id = 42; }},
        {{"--seed", "65535"}, [](host_options& o) { o.seed = 65535; }},
        {{"--record", "r.replay"}, [](host_options& o) { o.record = "r.replay"; }},
        {{"-replay=p.replay"}, [](host_options& o) { o.replay = "p.replay"; }},
        {{"--capture-dir", "shots"}, [](host_options& o) { o.capture_directory = "shots"; }},
        {{"-h"}, [](host_options& o) { o.help = true; }},
        {{"-version"}, [](host_options& o) { o.version = true; }},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        const parsed_host_options parsed = parse_host_options(c.arguments);
        // Not fatal, so a row with an unexpected error still has its options compared.
        EXPECT_EQ(parsed.error, "") << shown;
        host_options expected;
        // The function touches only its own field; an option that also disturbed another printed
        // field would fail the comparison below.
        c.expected(expected);
        EXPECT_EQ(described(parsed.options), described(expected)) << shown;
    }
}

// Each place to draw refuses the others and what only another place uses;
// a replay brings its own seed and is recorded already. What is only
// redundant (--root with the --window-id that wins over it), or matters
// where a run without a display falls back to the terminal, is taken.
TEST(host_options, options_that_cannot_go_together_are_refused_naming_both) {
    // An error names the options as they were typed: one dash stays one dash, and --scale=3 is
    // named without its value. What counts is that an option was given, not what it was set to, so
    // "--colors auto" is refused with --window-id although auto is the default.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--record", "b", "--replay", "a"}, "--record and --replay cannot be given together"},
        {{"--replay", "a", "--seed", "1"}, "--replay and --seed cannot be given together"},
        {{"--root", "--window"}, "--root and --window cannot be given together"},
        {{"-root", "-terminal"}, "-root and -terminal cannot be given together"},
        {{"--scale", "2", "--root"}, "--scale and --root cannot be given together"},
        {{"--colors", "256", "--root"}, "--colors and --root cannot be given together"},
        {{"--window-id", "42", "--window"}, "--window-id and --window cannot be given together"},
        {{"--window-id", "42", "--terminal"}, "--window-id and --terminal cannot be given together"},
        {{"--window-id", "42", "--scale=3"}, "--window-id and --scale cannot be given together"},
        {{"--window-id", "42", "--colors", "auto"}, "--window-id and --colors cannot be given together"},
        {{"--graphics", "sixel", "--root"}, "--graphics and --root cannot be given together"},
        {{"--window", "--terminal"}, "--window and --terminal cannot be given together"},
        {{"--terminal", "--scale", "2"}, "--terminal and --scale cannot be given together"},
        {{"--window", "--colors", "256"}, ""},
        {{"--scale", "2", "--colors", "256"}, ""},
        {{"--window", "--graphics", "kitty"}, ""},
        {{"--terminal", "--colors", "256", "--fps", "5", "--stats", "--record", "r", "--seed", "3"}, ""},
        {{"--root", "--root", "--fps", "5", "--stats", "--capture-dir", "d", "--seed", "3"}, ""},
        {{"--window-id", "42", "--record", "r"}, ""},
        {{"--root", "--window-id", "0x2A"}, ""},
        {{"--replay", "a", "--window", "--scale", "2", "--capture-dir", "d"}, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        EXPECT_EQ(parse_host_options(c.arguments).error, c.error) << shown;
    }
}

TEST(host_options, files_have_names) {
    // These two options also exclude each other, yet the empty name is the error reported.
    EXPECT_EQ(parse_host_options({"--record", "", "--replay", "a"}).error, "--record: the file name is empty");
    // Nothing after the "=" is an empty value, not a missing one.
    EXPECT_EQ(parse_host_options({"-capture-dir="}).error, "-capture-dir: the folder name is empty");
}

}  // namespace
}  // namespace ifsdrift::host
