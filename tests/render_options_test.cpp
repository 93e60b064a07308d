// ifsdrift-render's table: each option lands in its own field, with the
// value its spelling gives.
#include "hosts/render/options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ifsdrift::render {
namespace {

// Flattens the options into one line of text, so that a single comparison covers each field
// printed here and a failure shows both sides in full. A field left out of this text would go
// unchecked.
std::string described(const render_options& o) {
    // An optional without a value prints as "-", which keeps an unset seed ("seed=-") apart from a
    // seed of 0 ("seed=0").
    const auto some = [](const auto& value) {
        if (!value) return std::string("-");
        // The test has to be constexpr: std::to_string takes no std::string, and the lambda then
        // compiles only the branch that fits the type.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) return *value;
        else return std::to_string(*value);
    };
    // The keys appear twice, as typed and as parsed: for "2:e,1:x" the text must keep its order
    // while the parsed script must equal that of "1:x,2:e".
    return "seed=" + some(o.seed) + " frames=" + some(o.frames) + " keys=" + o.keys_text + "/" +
           host::key_script_text(o.keys) + " trace=" + std::to_string(o.trace) + " png=" + some(o.png_directory) +
           " gif=" + some(o.gif_path) + " still=" + some(o.still_path) + " at=" + some(o.still_frame) +
           " scale=" + std::to_string(o.scale) + " fps=" + std::to_string(o.fps) + " every=" + std::to_string(o.every) +
           " skip=" + std::to_string(o.skip) + " jobs=" + some(o.jobs) + " quiet=" + std::to_string(o.quiet) +
           " help=" + std::to_string(o.help) + " version=" + std::to_string(o.version);
}

TEST(render_options, each_option_sets_its_own_field) {
    const struct {
        std::vector<std::string> arguments;  // after --trace, so that the run records something
        // Writes into otherwise default options just what the arguments should change, so an
        // option that also disturbs another field fails. "--at 4" is expected to set two:
        // still_frame and frames both become 4.
        std::function<void(render_options&)> expected;
    } cases[] = {
        {{}, [](render_options&) {}},
        {{"--seed", "65535"}, [](render_options& o) { o.seed = 65535; }},
        {{"--frames=9223372036854775807"}, [](render_options& o) { o.frames = 9223372036854775807; }},
        {{"--keys", "2:e,1:x"}, [](render_options& o) { o.keys_text = "2:e,1:x", o.keys = host::parse_key_script("1:x,2:e").keys; }},
        {{"--png", "frames", "--frames", "2"}, [](render_options& o) { o.png_directory = "frames", o.frames = 2; }},
        {{"--frames", "3", "--gif=a.gif"}, [](render_options& o) { o.frames = 3, o.gif_path = "a.gif"; }},
        {{"--frame-png", "f.png", "--at", "4"},
         [](render_options& o) { o.still_path = "f.png", o.still_frame = 4, o.frames = 4; }},
        {{"--scale", "16"}, [](render_options& o) { o.scale = 16; }},
        {{"--fps", "1000"}, [](render_options& o) { o.fps = 1000; }},
        {{"--every", "3"}, [](render_options& o) { o.every = 3; }},
        {{"--skip", "2"}, [](render_options& o) { o.skip = 2; }},
        {{"--jobs", "256"}, [](render_options& o) { o.jobs = 256; }},
        {{"-q"}, [](render_options& o) { o.quiet = true; }},
        {{"--quiet"}, [](render_options& o) { o.quiet = true; }},
        {{"-h"}, [](render_options& o) { o.help = true; }},
        {{"--version"}, [](render_options& o) { o.version = true; }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--trace"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const std::string& a : arguments) shown += " [" + a + "]";
        const parsed_options parsed = parse_options(arguments);
        EXPECT_EQ(parsed.error, "") << shown;
        render_options expected;
        // Matches the --trace that goes before the arguments of each case; without it even the
        // case with no arguments would differ.
        expected.trace = true;
        c.expected(expected);
        EXPECT_EQ(described(parsed.options), described(expected)) << shown;
    }
}

}  // namespace
}  // namespace ifsdrift::render
