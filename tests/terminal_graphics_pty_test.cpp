// ifsdrift --terminal's start-up query against terminals played by the test
// on a pseudo-terminal: what it draws for each kind of answer, how soon when
// nothing answers, and what it leaves when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "terminal_graphics_pty.hpp"

namespace ifsdrift::terminal {
namespace {

using namespace std::chrono_literals;
using test::answer_queries;
using test::fake_terminal;
using test::half_block;
using test::kitty_image;
using test::plain_replies;
using test::query_end;
using test::sixel_image;

// ifsdrift, or another build of it to hold these tests to.
std::string binary_under_test() {
    // A variable set to nothing counts as unset, and the binary named at build time is used.
    const char* other = std::getenv("IFSDRIFT_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : IFSDRIFT_BINARY;
}

constexpr std::string_view kitty_removal = "\x1b_Ga=d,d=I,i=2718,q=2\x1b\\\x1b_Ga=d,d=I,i=2719";
// Leaves the alternate screen. A picture must be removed before this comes, while its own screen
// is still showing.
constexpr std::string_view main_screen = "\x1b[?1049l";

// As kitty and xterm -ti vt340 answer (captured).
const std::string kitty_replies =
    "\x1b_Gi=31;OK\x1b\\\x1bP0+r524742\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b[4;900;1098t\x1b[6;18;9t\x1b[?62;c";
const std::string vt340_replies = "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c";
struct picture_case {
    const char* name;
    std::vector<std::string> options;
    std::string replies;  // empty: the terminal answers nothing
    int pixel_width, pixel_height;  // as TIOCGWINSZ says, of 120 x 45 cells
    std::map<std::string, std::string> environment;
    std::string_view drawn;  // what the picture is drawn with
    std::string_view removal;  // what removes it at the end, before the main screen
    bool warned = false;       // a picture by hand that the terminal did not confirm is said to be so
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
    {"sixel_by_hand", {"--graphics", "sixel"}, kitty_replies, 1080, 810, {}, sixel_image, "\x1b[H\x1b[2J", true},
    {"sixel_by_hand_confirmed", {"--graphics", "sixel"}, vt340_replies, 1080, 810, {}, sixel_image, "\x1b[H\x1b[2J"},
    {"kitty_by_hand_when_nothing_answers", {"--graphics", "kitty"}, "", 1080, 810, {}, kitty_image, "\x1b_Ga=d", true},
    {"kitty_by_hand_confirmed", {"--graphics", "kitty"}, kitty_replies, 1080, 810, {}, kitty_image, "\x1b_Ga=d"},
    {"cells_by_hand", {"--graphics", "cells"}, kitty_replies, 1080, 810, {}, half_block, ""},
};

// Found by googletest through the argument's namespace; failures then show the case's name instead
// of the struct's raw bytes.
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
        answer_queries(terminal, c.replies);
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
    const std::size_t warning = ending.find("--graphics auto", main);
    EXPECT_EQ(warning != std::string::npos, c.warned) << ending.substr(main);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(terminals, terminal_graphics_pty, ::testing::ValuesIn(picture_cases),
                         [](const ::testing::TestParamInfo<picture_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_pty, a_terminal_that_answers_nothing_gets_cells_after_the_wait_and_stats_say_so) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--stats"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(half_block));
    const auto asked = terminal.when_seen(query_end);
    const auto drawn = terminal.when_seen(half_block);
    ASSERT_TRUE(asked.has_value()) << "no query came";
    ASSERT_TRUE(drawn.has_value());
    // The wait is as long as a slow link needs, then the first frame.
    EXPECT_GE(*drawn - *asked, 1900ms) << std::chrono::duration<double, std::milli>(*drawn - *asked).count() << " ms";
    const std::size_t before_quit = terminal.output().size();
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
    EXPECT_NE(terminal.output().find("terminal query: no answer in ", before_quit), std::string::npos)
        << terminal.output().substr(before_quit);
}

// A link with a long round trip: the answers come late, whole or in pieces.
struct late_case {
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;  // each after the wait before it
    std::string_view drawn;
};

const std::string kitty_reply = "\x1b_Gi=31;OK\x1b\\";
const std::string kitty_rest = kitty_replies.substr(kitty_reply.size());

std::vector<std::pair<std::chrono::milliseconds, std::string>> byte_by_byte(std::chrono::milliseconds first,
                                                                            const std::string& text) {
    std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;
    for (std::size_t i = 0; i < text.size(); ++i) pieces.emplace_back(i == 0 ? first : 10ms, text.substr(i, 1));
    return pieces;
}

const late_case late_cases[] = {
    {"kitty_after_300_ms", {{300ms, kitty_replies}}, kitty_image},
    {"kitty_after_1500_ms", {{1500ms, kitty_replies}}, kitty_image},
    // Replies open at the deadline (two seconds) are read to their end.
    {"kitty_split_across_the_deadline", {{1800ms, kitty_reply.substr(0, 6)}, {500ms, kitty_reply.substr(6) + kitty_rest}},
     kitty_image},
    {"device_attributes_split_across_the_deadline",
     {{100ms, kitty_replies.substr(0, kitty_replies.size() - 1)}, {2300ms, kitty_replies.substr(kitty_replies.size() - 1)}},
     kitty_image},
    // As a slow serial line brings them, past the deadline.
    {"a_byte_each_10_ms", byte_by_byte(1500ms, kitty_replies), kitty_image},
};

void PrintTo(const late_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_late : public ::testing::TestWithParam<late_case> {};

TEST_P(terminal_graphics_late, answers_are_taken_as_late_as_they_come_and_never_typed) {
    const late_case& c = GetParam();
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--fps", "10"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end)) << "no query came";
    for (const auto& [wait, piece] : c.pieces) {
        terminal.read_until([](const std::string&) { return false; }, wait);
        terminal.type(piece);
    }
    ASSERT_TRUE(terminal.read_until_text(c.drawn)) << "nothing drawn as expected";
    terminal.read_until([](const std::string&) { return false; }, 500ms);
    // Had a reply been typed, the program would have ended by itself.
    EXPECT_EQ(terminal.output().find(main_screen), std::string::npos) << "a reply was taken for a key";
    if (c.drawn == kitty_image) {
        EXPECT_EQ(terminal.output().find(half_block), std::string::npos) << "cells first";
    }
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(links, terminal_graphics_late, ::testing::ValuesIn(late_cases),
                         [](const ::testing::TestParamInfo<late_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_pty, a_resize_fits_the_picture_again_or_falls_back_to_cells_and_back) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--fps", "10"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    terminal.type(kitty_replies);
    ASSERT_TRUE(terminal.read_until_text(kitty_image));
    // Too small for 640 x 480: the image deleted, cells instead.
    std::size_t from = terminal.output().size();
    // Both dimensions fall short of the screen. The offset taken before the resize keeps the
    // searches below from finding the first picture's output.
    terminal.resize(100, 30, 600, 450);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find(half_block, from) != std::string::npos; }));
    const std::size_t cells = terminal.output().find(half_block, from);
    // npos if no deletion came, which makes the comparison below fail too.
    const std::size_t deleted = terminal.output().find("\x1b_Ga=d,d=I,i=2718", from);
    EXPECT_LT(deleted, cells) << "the picture is not deleted before the cells";
    // Room again (scale 2 now): the picture again, placed for the new size.
    from = terminal.output().size();
    terminal.resize(160, 60, 1440, 1080);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find(kitty_image, from) != std::string::npos; }));
    // Cells are 9 x 18 here. The 1280 x 960 screen leaves 80 pixels left and 60 above, so it
    // reaches from 80 to 1360 and from 60 to 1020. Whole cells around that are columns 8 to 151
    // and rows 3 to 56: 144 x 9 = 1296 and 54 x 18 = 972.
    EXPECT_NE(terminal.output().find("s=1296,v=972", from), std::string::npos) << "not the scale-2 block of whole cells";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

TEST(terminal_graphics_pty, keys_typed_with_the_replies_are_kept) {
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    // One write, so the key can arrive in the same read as the replies and has to be told apart
    // from them.
    terminal.type(kitty_replies + "x");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << "the key after the replies ends the run";
    // The run must still end as a kitty run does, with its image deleted.
    EXPECT_NE(terminal.output().find("\x1b_Ga=d,d=I,i=2718"), std::string::npos);
}

// xterm -ti vt340 drops a sixel image larger than it says it shows (its
// maxGraphicSize): the picture is kept within that, at start and on a resize.
struct sixel_limit_case {
    const char* name;
    std::string second_replies;  // to the second round, which asks the largest image
    std::string_view at_start, after_resize;  // the images' raster attributes: width
};

const sixel_limit_case sixel_limit_cases[] = {
    {"xterm_stock", "\x1b[?2;0;1000;1000S\x1b[?63;4c", "\"1;1;648;", "\"1;1;648;"},
    {"no_limit_said", "\x1b[?63;4c", "\"1;1;648;", "\"1;1;1296;"},
    {"a_limit_under_640_x_480_is_cells", "\x1b[?2;0;600;400S\x1b[?63;4c", half_block, half_block},
};

void PrintTo(const sixel_limit_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_sixel_limit : public ::testing::TestWithParam<sixel_limit_case> {};

TEST_P(terminal_graphics_sixel_limit, keeps_the_picture_within_the_largest_image_shown) {
    const sixel_limit_case& c = GetParam();
    fake_terminal terminal(binary_under_test(), {"--terminal", "--seed", "7", "--fps", "10"}, 120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    answer_queries(terminal, vt340_replies, c.second_replies);
    ASSERT_TRUE(terminal.read_until_text(c.at_start)) << "not drawn at the scale expected";
    // Room for scale 2 in the text area: 2160 x 1080.
    const std::size_t from = terminal.output().size();
    terminal.resize(240, 60, 2160, 1080);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find("\x1b[2J", from) != std::string::npos; }));
    const std::size_t redrawn = terminal.output().find("\x1b[2J", from);
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find(c.after_resize, redrawn) != std::string::npos; }))
        << "not drawn at the scale expected after the resize";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(limits, terminal_graphics_sixel_limit, ::testing::ValuesIn(sixel_limit_cases),
                         [](const ::testing::TestParamInfo<sixel_limit_case>& info) { return std::string(info.param.name); });

// The most memory a run at an absurd size may take: the picture is bounded
// as the renderer's (scale 16, 16384 pixels a side), two copies of it and
// what its encoder needs.
constexpr long most_resident_kib = 1024 * 1024;

long peak_resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

struct absurd_case {
    const char* name;
    std::vector<std::string> options;
    int pixels;           // TIOCGWINSZ's pixel width and height
    std::string replies;  // after the query
    std::string_view drawn;
};

const absurd_case absurd_cases[] = {
    {"kitty_at_65535_pixels", {"--graphics", "kitty"}, 65535, plain_replies, kitty_image},
    {"sixel_at_65535_pixels", {"--graphics", "sixel"}, 65535, plain_replies, sixel_image},
    // No pixels from the pty; the reply claims a cell no terminal has.
    {"a_cell_of_99999_pixels_claimed", {"--graphics", "kitty"}, 0, "\x1b[6;99999;99999t" + plain_replies, half_block},
};

void PrintTo(const absurd_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_absurd : public ::testing::TestWithParam<absurd_case> {};

TEST_P(terminal_graphics_absurd, sizes_are_bounded_and_the_run_goes_on) {
    const absurd_case& c = GetParam();
    std::vector<std::string> arguments = {"--terminal", "--seed", "7", "--fps", "10"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    fake_terminal terminal(binary_under_test(), arguments, 120, 45, c.pixels, c.pixels);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end)) << "no query came";
    answer_queries(terminal, c.replies);
    ASSERT_TRUE(terminal.read_until_text(c.drawn)) << "nothing drawn as expected";
    terminal.read_until([](const std::string&) { return false; }, 1s);
    ASSERT_EQ(terminal.output().find(main_screen), std::string::npos) << "the run ended by itself";
    const long peak = peak_resident_kib(terminal.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, most_resident_kib) << peak / 1024 << " MB";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(sizes, terminal_graphics_absurd, ::testing::ValuesIn(absurd_cases),
                         [](const ::testing::TestParamInfo<absurd_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_absurd, a_resize_to_65535_pixels_goes_on_and_the_replay_is_written) {
    const std::filesystem::path replay =
        std::filesystem::temp_directory_path() / ("ifsdrift-absurd-" + std::to_string(getpid()) + ".replay");
    std::filesystem::remove(replay);
    fake_terminal terminal(binary_under_test(),
                           {"--terminal", "--seed", "7", "--fps", "10", "--graphics", "sixel", "--record", replay.string()},
                           120, 45, 1080, 810);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    answer_queries(terminal, vt340_replies);
    ASSERT_TRUE(terminal.read_until_text(sixel_image));
    const std::size_t from = terminal.output().size();
    terminal.resize(120, 45, 65535, 65535);
    // Drawn again for the new size: the screen cleared in the border colour first.
    ASSERT_TRUE(terminal.read_until([&](const std::string& out) { return out.find("\x1b[2J\x1b[0m", from) != std::string::npos; }));
    terminal.read_until([](const std::string&) { return false; }, 1s);
    EXPECT_EQ(terminal.output().find(main_screen), std::string::npos) << "the run ended by itself";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(replay)) << "no replay written";
    std::filesystem::remove(replay);
}

// Where memory runs out for the picture (the address space held here to a
// few hundred MB, at 65535 x 65535 pixels), the cells are drawn instead, and
// the run ends as any other: the replay written, the terminal given back
// before the message.
class terminal_graphics_memory : public ::testing::TestWithParam<int> {};

TEST_P(terminal_graphics_memory, a_picture_that_cannot_be_made_is_drawn_in_cells_and_the_replay_written) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves far more address space than these limits allow";
#endif
    const int megabytes = GetParam();
    const std::filesystem::path replay = std::filesystem::temp_directory_path() /
                                         ("ifsdrift-memory-" + std::to_string(getpid()) + "-" + std::to_string(megabytes) + ".replay");
    std::filesystem::remove(replay);
    const std::string limited = "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"";
    fake_terminal terminal("/bin/sh",
                           {"-c", limited, binary_under_test(), "--terminal", "--seed", "7", "--fps", "10", "--graphics",
                            "kitty", "--record", replay.string()},
                           120, 45, 65535, 65535);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.read_until_text(query_end));
    answer_queries(terminal, kitty_replies);
    ASSERT_TRUE(terminal.read_until([](const std::string& out) {
        return out.find(half_block) != std::string::npos || out.find(kitty_image) != std::string::npos;
    })) << "nothing drawn";
    terminal.read_until([](const std::string&) { return false; }, 1s);
    EXPECT_EQ(terminal.output().find(main_screen), std::string::npos) << "the run ended by itself";
    terminal.type("x");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(replay)) << "no replay written";
    std::filesystem::remove(replay);
}

INSTANTIATE_TEST_SUITE_P(address_space_mb, terminal_graphics_memory, ::testing::Values(150, 250, 300));

struct colour_case {
    const char* name;
    std::string replies;
    std::string_view written;  // how the cells' colours are set
    std::string second = {};   // the replies to the second round, where one comes
};

const colour_case colour_cases[] = {
    {"read_back_as_set_is_24_bit", "\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?62;c", "\x1b[38;2;"},
    // Asked only once the read-back said no direct colour.
    {"rgb_named_is_24_bit", "\x1bP1$r0;38;5;16m\x1b\\\x1b[?62;c", "\x1b[38;2;", "\x1bP1+r524742=382F382F38\x1b\\\x1b[?62;c"},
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
        answer_queries(terminal, c.replies, c.second);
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
