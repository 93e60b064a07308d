// ifsdrift --terminal on a played terminal that reads its output slowly, as
// over a slow link: the program keeps --fps, and the terminal gets the
// newest frame whenever it has taken the last, never a queue of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal_graphics_pty.hpp"

namespace ifsdrift::terminal {
namespace {

using namespace std::chrono_literals;
using test::answer_queries;
using test::fake_terminal;

std::string binary_under_test() {
    const char* other = std::getenv("IFSDRIFT_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : IFSDRIFT_BINARY;
}

constexpr long link_bytes_per_second = 100'000;
constexpr int fps = 30;
constexpr auto run_time = 4s;
// Drawn frames a second that the pace must keep, well below fps for a loaded machine.
constexpr double least_drawn_per_second = 24;

struct link_case {
    const char* name;
    std::string replies;  // as the terminal answers the start-up query
};

const link_case link_cases[] = {
    {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"},
    {"sixel", "\x1b[?63;1;2;4;6c"},
    {"cells", "\x1b[?62;c"},
};

void PrintTo(const link_case& c, std::ostream* out) { *out << c.name; }

// "frames drawn: N, shown: M" from --stats; false when not there.
bool read_stats(const std::string& output, long& drawn, long& shown) {
    const std::size_t at = output.rfind("frames drawn: ");
    return at != std::string::npos && std::sscanf(output.c_str() + at, "frames drawn: %ld, shown: %ld", &drawn, &shown) == 2;
}

class terminal_slow_output : public ::testing::TestWithParam<link_case> {};

TEST_P(terminal_slow_output, keeps_the_pace_and_shows_fewer_frames) {
    const link_case& c = GetParam();
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "4242", "--fps", std::to_string(fps), "--stats"}, 120,
                           45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(test::query_end)) << "no query came";
    answer_queries(terminal, c.replies);
    const auto start = fake_terminal::clock::now();
    terminal.read_slowly(link_bytes_per_second, run_time);
    // The key goes in while the output is backed up, and still ends the run.
    terminal.type("x");
    const auto asked_to_end = fake_terminal::clock::now();
    ASSERT_EQ(terminal.wait_for_exit(), 0);
    long drawn = 0, shown = 0;
    ASSERT_TRUE(read_stats(terminal.output(), drawn, shown)) << "no --stats";
    const double seconds = std::chrono::duration<double>(asked_to_end - start).count();
    const double drawn_per_second = static_cast<double>(drawn) / seconds;
    std::printf("%s at %ld bytes a second, --fps %d: %.1f frames drawn a second, %.1f shown\n", c.name, link_bytes_per_second,
                fps, drawn_per_second, static_cast<double>(shown) / seconds);
    EXPECT_GE(drawn_per_second, least_drawn_per_second) << "the program waited on the output";
    EXPECT_LT(shown, drawn) << "every frame shown: the link is not the limit, or frames queue";
    EXPECT_GT(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(links, terminal_slow_output, ::testing::ValuesIn(link_cases),
                         [](const ::testing::TestParamInfo<link_case>& info) { return std::string(info.param.name); });

// The way out drops what the link has not taken, which may cut a sixel image
// short: that image is ended before the clear, which mlterm would otherwise
// read as the image's data (it reads one to its terminator, CAN and all),
// keeping the picture on the screen.
TEST(terminal_slow_output, a_sixel_image_cut_by_the_way_out_is_ended_before_the_clear) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "4242", "--fps", std::to_string(fps)}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(test::query_end)) << "no query came";
    answer_queries(terminal, "\x1b[?63;1;2;4;6c");
    terminal.read_slowly(link_bytes_per_second, 1500ms);
    ASSERT_EQ(kill(terminal.pid(), SIGTERM), 0);
    terminal.read_slowly(link_bytes_per_second, 1s);  // the way out waits for the picture a while, then drops it
    EXPECT_EQ(terminal.wait_for_exit(), 128 + SIGTERM);
    const std::string& out = terminal.output();
    const std::size_t main_screen = out.rfind("\x1b[?1049l");
    ASSERT_NE(main_screen, std::string::npos) << "the main screen not given back";
    const std::size_t clear = out.rfind("\x1b[H\x1b[2J", main_screen);
    ASSERT_NE(clear, std::string::npos) << "the sixel screen not cleared";
    const std::size_t last_image = out.rfind("\x1bP", clear);
    ASSERT_NE(last_image, std::string::npos) << "no sixel image drawn";
    EXPECT_LT(out.find("\x1b\\", last_image), clear) << "the last image, begun " << clear - last_image
                                                       << " bytes before the clear, is not ended before it";
}

}  // namespace
}  // namespace ifsdrift::terminal
