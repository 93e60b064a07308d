// ifsdrift's table: each option lands in its own field, with the value its
// spelling gives.
#include "hosts/common/host_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ifsdrift::host {
namespace {

std::string described(const host_options& o) {
    const auto some = [](const auto& value) {
        if (!value) return std::string("-");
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
        EXPECT_EQ(parsed.error, "") << shown;
        host_options expected;
        c.expected(expected);
        EXPECT_EQ(described(parsed.options), described(expected)) << shown;
    }
}

TEST(host_options, a_replay_is_not_recorded_again_and_files_have_names) {
    EXPECT_EQ(parse_host_options({"--record", "b", "--replay", "a"}).error, "--record: a replay is recorded already");
    EXPECT_EQ(parse_host_options({"--record", "", "--replay", "a"}).error, "--record: the name is empty");
    EXPECT_EQ(parse_host_options({"-capture-dir="}).error, "-capture-dir: the name is empty");
}

}  // namespace
}  // namespace ifsdrift::host
