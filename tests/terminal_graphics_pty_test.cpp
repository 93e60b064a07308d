// ifsdrift --terminal's start-up query against terminals played by the test
// on a pseudo-terminal: what it draws for each kind of answer, how soon when
// nothing answers, and what it leaves when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "terminal_graphics_pty.hpp"

namespace ifsdrift::terminal {
namespace {

using namespace std::chrono_literals;
using test::fake_terminal;

// ifsdrift, or another build of it to hold these tests to.
std::string binary_under_test() {
    const char* other = std::getenv("IFSDRIFT_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : IFSDRIFT_BINARY;
}

// The query ends with the device attributes, CSI c.
constexpr std::string_view query_end = "\x1b[c";
constexpr std::string_view half_block = "\xE2\x96\x80";
// Either of the two images sent in turn.
constexpr std::string_view kitty_image = "\x1b_Ga=t,i=271";
constexpr std::string_view kitty_removal = "\x1b_Ga=d,d=I,i=2718,q=2\x1b\\\x1b_Ga=d,d=I,i=2719";
constexpr std::string_view sixel_image = "\x1bPq";
constexpr std::string_view main_screen = "\x1b[?1049l";

// As kitty and xterm -ti vt340 answer (captured).
const std::string kitty_replies =
    "\x1b_Gi=31;OK\x1b\\\x1bP0+r524742\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b[4;900;1098t\x1b[6;18;9t\x1b[?62;c";
const std::string vt340_replies = "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string plain_replies = "\x1b[?62;c";

struct picture_case {
    const char* name;
    std::vector<std::string> options;
    std::string replies;  // empty: the terminal answers nothing
    int pixel_width, pixel_height;  // as TIOCGWINSZ says, of 120 x 45 cells
    std::map<std::string, std::string> environment;
    std::string_view drawn;  // what the picture is drawn with
    std::string_view removal;  // what removes it at the end, before the main screen
};

const picture_case picture_cases[] = {
    {"kitty_answers", {}, kitty_replies, 1080, 810, {}, kitty_image, kitty_removal},
    {"vt340_answers", {}, vt340_replies, 1080, 810, {}, sixel_image, "\x1b[H\x1b[2J"},
    {"kitty_and_sixel_prefer_kitty", {}, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", 1080, 810, {}, kitty_image, "\x1b_Ga=d"},
    {"the_cell_size_from_the_reply_where_the_pty_says_none", {}, kitty_replies, 0, 0, {}, kitty_image, "\x1b_Ga=d"},
    {"a_plain_terminal_gets_cells", {}, plain_replies, 1080, 810, {}, half_block, ""},
    {"tmux_gets_cells", {}, kitty_replies, 1080, 810, {{"TMUX", "/tmp/tmux-0/default,1,0"}}, half_block, ""},
    {"screen_gets_cells", {}, vt340_replies, 1080, 810, {{"STY", "1.pts-0.host"}}, half_block, ""},
    {"too_small_for_the_screen_gets_cells", {}, "\x1b_Gi=31;OK\x1b\\\x1b[?62c", 600, 450, {}, half_block, ""},
    {"sixel_by_hand", {"--graphics", "sixel"}, kitty_replies, 1080, 810, {}, sixel_image, "\x1b[H\x1b[2J"},
    {"kitty_by_hand_when_nothing_answers", {"--graphics", "kitty"}, "", 1080, 810, {}, kitty_image, "\x1b_Ga=d"},
    {"cells_by_hand", {"--graphics", "cells"}, kitty_replies, 1080, 810, {}, half_block, ""},
};

void PrintTo(const picture_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_pty : public ::testing::TestWithParam<picture_case> {};

TEST_P(terminal_graphics_pty, draws_what_the_terminal_answered_and_removes_it_at_the_end) {
    const picture_case& c = GetParam();
    std::vector<std::string> arguments = {"--terminal", "--seed", "7", "--fps", "10"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    fake_terminal terminal(binary_under_test(), arguments, 120, 45, c.pixel_width, c.pixel_height, c.environment);
    ASSERT_TRUE(terminal.started());
    if (!c.replies.empty()) {
        ASSERT_TRUE(terminal.read_until_text(query_end)) << "no query came";
        terminal.type(c.replies);
    }
    ASSERT_TRUE(terminal.read_until_text(c.drawn)) << "nothing drawn as expected";
    for (std::string_view other : {half_block, kitty_image, sixel_image}) {
        if (other == c.drawn) continue;
        EXPECT_EQ(terminal.output().find(other), std::string::npos) << "drawn another way too";
    }
    // Every key quits: the replies were none.
    terminal.read_until([](const std::string&) { return false; }, 300ms);
    EXPECT_TRUE(terminal.running()) << "a reply was taken for a key";
    const std::size_t before_quit = terminal.output().size();
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
    const std::string ending = terminal.output().substr(before_quit);
    const std::size_t main = ending.find(main_screen);
    ASSERT_NE(main, std::string::npos) << "the main screen not given back";
    if (!c.removal.empty()) {
        const std::size_t removed = ending.find(c.removal);
        EXPECT_LT(removed, main) << "the picture is not removed before the main screen";
    }
}

INSTANTIATE_TEST_SUITE_P(terminals, terminal_graphics_pty, ::testing::ValuesIn(picture_cases),
                         [](const ::testing::TestParamInfo<picture_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_pty, a_terminal_that_answers_nothing_gets_cells_at_once) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(half_block));
    const auto asked = terminal.when_seen(query_end);
    const auto drawn = terminal.when_seen(half_block);
    ASSERT_TRUE(asked.has_value()) << "no query came";
    ASSERT_TRUE(drawn.has_value());
    // The wait for an answer is a tenth of a second; the first frame follows.
    EXPECT_LT(*drawn - *asked, 150ms) << std::chrono::duration<double, std::milli>(*drawn - *asked).count() << " ms";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

TEST(terminal_graphics_pty, a_resize_fits_the_picture_again_or_falls_back_to_cells_and_back) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--fps", "10"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    terminal.type(kitty_replies);
    ASSERT_TRUE(terminal.read_until_text(kitty_image));
    // Too small for 640 x 480: the image deleted, cells instead.
    std::size_t from = terminal.output().size();
    terminal.resize(100, 30, 600, 450);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find(half_block, from) != std::string::npos; }));
    const std::size_t cells = terminal.output().find(half_block, from);
    const std::size_t deleted = terminal.output().find("\x1b_Ga=d,d=I,i=2718", from);
    EXPECT_LT(deleted, cells) << "the picture is not deleted before the cells";
    // Room again (scale 2 now): the picture again, placed for the new size.
    from = terminal.output().size();
    terminal.resize(160, 60, 1440, 1080);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find(kitty_image, from) != std::string::npos; }));
    EXPECT_NE(terminal.output().find("s=1296,v=972", from), std::string::npos) << "not the scale-2 block of whole cells";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

TEST(terminal_graphics_pty, keys_typed_with_the_replies_are_kept) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    terminal.type(kitty_replies + "x");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << "the key after the replies ends the run";
    EXPECT_NE(terminal.output().find("\x1b_Ga=d,d=I,i=2718"), std::string::npos);
}

struct colour_case {
    const char* name;
    std::string replies;
    std::string_view written;  // how the cells' colours are set
};

const colour_case colour_cases[] = {
    {"read_back_as_set_is_24_bit", "\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?62;c", "\x1b[38;2;"},
    {"rgb_named_is_24_bit", "\x1bP1+r524742=382F382F38\x1b\\\x1b[?62;c", "\x1b[38;2;"},
    {"read_back_as_256_is_256", "\x1bP0+r\x1b\\\x1bP1$r0;38;5;16m\x1b\\\x1b[?62;c", "\x1b[38;5;"},
    {"no_answer_is_256", "", "\x1b[38;5;"},
};

void PrintTo(const colour_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_colours : public ::testing::TestWithParam<colour_case> {};

// TERM=xterm-256color, no COLORTERM: only the terminal's answer says 24-bit.
TEST_P(terminal_graphics_colours, follow_what_the_terminal_answers_before_terminfo) {
    const colour_case& c = GetParam();
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--graphics", "cells"}, 80, 24, 0, 0);
    ASSERT_TRUE(terminal.started());
    if (!c.replies.empty()) {
        ASSERT_TRUE(terminal.read_until_text(query_end));
        terminal.type(c.replies);
    }
    ASSERT_TRUE(terminal.read_until_text(half_block));
    terminal.read_until([](const std::string&) { return false; }, 300ms);
    EXPECT_NE(terminal.output().find(c.written), std::string::npos);
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(answers, terminal_graphics_colours, ::testing::ValuesIn(colour_cases),
                         [](const ::testing::TestParamInfo<colour_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ifsdrift::terminal
