// What the terminal's replies to the start-up query say, and the picture
// chosen from them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_query.hpp"

namespace ifsdrift::terminal {
namespace {

// The span borrows the string's bytes and copies nothing, so it must not outlive the string. A
// call such as bytes_of("\x1b") makes a temporary string that lasts to the end of the full
// expression: long enough for a read_replies call within it, too short for a span kept in a
// variable.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One run of terminal input and what must be read from it. A size of 0 means the terminal did not
// say it, or said one past the bounds.
struct reply_case {
    const char* name;
    std::string replies;
    bool answered, sixel, kitty, direct;
    // Width comes first here, but the replies send height first: "\x1b[4;396;639t" is a text area
    // 639 wide and 396 high, and "\x1b[6;18;9t" a cell 9 wide and 18 high.
    int pixel_width, pixel_height, cell_width, cell_height;
    std::string keys;  // what is left for the key decoder
    // The largest sixel image. The default of 0 lets rows without such a reply leave it out; the
    // refused reply "\x1b[?1;3;0S" must leave it at 0 too.
    int graphic_width = 0, graphic_height = 0;
};

// The replies as kitty, xterm -ti vt340 and mlterm send them (captured), and
// the forms they take elsewhere.
const reply_case reply_cases[] = {
    {"kitty",
     "\x1b_Gi=31;OK\x1b\\\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b[4;396;639t\x1b[6;18;9t\x1b[?62;c",
     true, false, true, true, 639, 396, 9, 18, ""},
    {"xterm_vt340", "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", true, true, false, true, 0, 0, 0, 0, ""},
    {"mlterm", "\x1bP0+r\x1b\\\x1bP1$r0;38;5;16m\x1b\\\x1b[4;456;800t\x1b[6;19;10t\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
     true, true, false, false, 800, 456, 10, 19, ""},
    {"rgb_capability_named", "\x1bP1+r524742=382F382F38\x1b\\\x1b[?62c", true, false, false, true, 0, 0, 0, 0, ""},
    {"tc_capability_named", "\x1bP1+r5463\x1b\\\x1b[?62c", true, false, false, true, 0, 0, 0, 0, ""},
    {"direct_colour_read_back_with_semicolons", "\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?62c", true, false, false, true, 0, 0, 0, 0, ""},
    {"kitty_error_is_no_kitty", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c", true, false, false, false, 0, 0, 0, 0, ""},
    {"attribute_4_only_as_an_attribute", "\x1b[?4;1c", true, false, false, false, 0, 0, 0, 0, ""},
    {"bel_ends_a_string_reply", "\x1b_Gi=31;OK\a\x1b[?62c", true, false, true, false, 0, 0, 0, 0, ""},
    {"keys_around_the_replies_are_kept", "a\x1b[A\x1b[?62;4cq\x1b[1;5B", true, true, false, false, 0, 0, 0, 0,
     "a\x1b[Aq\x1b[1;5B"},
    {"a_window_report_of_another_kind_is_a_key", "\x1b[8;24;80t\x1b[?1c", true, false, false, false, 0, 0, 0, 0,
     "\x1b[8;24;80t"},
    {"no_device_attributes", "\x1b[6;13;6t", false, false, false, false, 0, 0, 6, 13, ""},
    // xterm -ti vt340 with its stock maxGraphicSize, and mlterm's refusal.
    {"largest_sixel_image", "\x1b[?2;0;1000;1000S\x1b[?63;4c", true, true, false, false, 0, 0, 0, 0, "", 1000, 1000},
    {"largest_sixel_image_refused", "\x1b[?1;3;0S\x1b[?63;4c", true, true, false, false, 0, 0, 0, 0, ""},
    // Sizes past any terminal's are unsaid, and still no keys.
    {"a_cell_of_99999_pixels_is_unsaid", "\x1b[6;99999;99999t\x1b[4;70000;16384t\x1b[?62c", true, false, false, false,
     16384, 0, 0, 0, ""},
    {"a_number_past_64_bits_is_unsaid", "\x1b[6;99999999999999999999999;9t\x1b[?62c", true, false, false, false, 0, 0,
     9, 0, ""},
    {"a_sixel_limit_past_any_terminal_is_unsaid", "\x1b[?2;0;65535;65535S\x1b[?62c", true, false, false, false, 0, 0,
     0, 0, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the row as raw bytes.
void PrintTo(const reply_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_replies : public ::testing::TestWithParam<reply_case> {};

TEST_P(terminal_graphics_replies, say_what_the_terminal_shows_and_never_become_keys) {
    const reply_case& c = GetParam();
    terminal_capabilities what;
    std::vector<std::uint8_t> keys;
    // The false says that more bytes may still come. The rows end in complete sequences, so
    // nothing may be held back for a later read.
    const reply_reading read = read_replies(bytes_of(c.replies), false, what, keys);
    // Consumed counts the bytes passed on as keys as well as those of replies, which is why it
    // equals the whole length even in the row with keys around the replies.
    EXPECT_EQ(read.consumed, c.replies.size());
    // This hangs on the device attributes, not on just any reply: "\x1b[6;13;6t" alone gives a
    // cell of 6 x 13 and still leaves answered false.
    EXPECT_EQ(what.answered, c.answered);
    EXPECT_EQ(what.sixel, c.sixel);
    EXPECT_EQ(what.kitty_graphics, c.kitty);
    EXPECT_EQ(what.direct_colour, c.direct);
    EXPECT_EQ(what.pixel_width, c.pixel_width);
    EXPECT_EQ(what.pixel_height, c.pixel_height);
    EXPECT_EQ(what.cell_width, c.cell_width);
    EXPECT_EQ(what.cell_height, c.cell_height);
    EXPECT_EQ(what.graphic_width, c.graphic_width);
    EXPECT_EQ(what.graphic_height, c.graphic_height);
    // Keys come out in the order typed with the replies cut from between them: a, Up,
    // "\x1b[?62;4c", q, Ctrl+Down leaves a, Up, q, Ctrl+Down.
    EXPECT_EQ(std::string(keys.begin(), keys.end()), c.keys);
}

// The prefix makes this suite "replies/terminal_graphics_replies", apart from the plain TEST cases
// that use the same suite name. Row names become test names, so they must be unique and hold just
// letters, digits and underscores, or GoogleTest aborts when it registers them.
INSTANTIATE_TEST_SUITE_P(replies, terminal_graphics_replies, ::testing::ValuesIn(reply_cases),
                         [](const ::testing::TestParamInfo<reply_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_replies, a_reply_cut_short_waits_for_its_rest_and_is_dropped_once_settled) {
    const std::string first = "\x1b_Gi=31;O";
    terminal_capabilities what;
    std::vector<std::uint8_t> keys;
    const reply_reading open = read_replies(bytes_of(first), false, what, keys);
    // Nothing is taken from an unfinished reply, so the caller has to keep these bytes and offer
    // them again with what follows.
    EXPECT_EQ(open.consumed, 0u);
    EXPECT_TRUE(open.open) << "a reply begun is waited for past the deadline";
    // The second read starts from the first byte again: the 9 bytes held back, 3 that finish the
    // kitty reply and 6 of device attributes, 18 consumed in all.
    const std::string whole = first + "K\x1b\\\x1b[?62c";
    EXPECT_EQ(read_replies(bytes_of(whole), false, what, keys).consumed, whole.size());
    EXPECT_TRUE(what.kitty_graphics);

    terminal_capabilities settled;
    // A key followed by a colour reply without its terminator. With settled true no more is waited
    // for: all 12 bytes are consumed, but only the x reaches the keys.
    const std::string cut = "x\x1bP1$r0;38:2";
    EXPECT_EQ(read_replies(bytes_of(cut), true, settled, keys).consumed, cut.size());
    EXPECT_EQ(std::string(keys.begin(), keys.end()), "x") << "the cut reply's bytes are no keys";

    // Device attributes cut after their parameters: open, then dropped.
    terminal_capabilities attributes;
    // The x of the read above is still in here and would spoil the check for no keys at the end.
    keys.clear();
    // Arrow keys begin with "\x1b[" too; here the bytes have gone far enough to count as a reply
    // begun, and only the final c is wanting.
    const std::string cut_attributes = "\x1b[?62;";
    EXPECT_TRUE(read_replies(bytes_of(cut_attributes), false, attributes, keys).open);
    EXPECT_EQ(read_replies(bytes_of(cut_attributes), true, attributes, keys).consumed, cut_attributes.size());
    EXPECT_TRUE(keys.empty()) << "the cut reply's bytes are no keys";
}

TEST(terminal_graphics_replies, a_lone_escape_at_the_end_waits_unless_settled) {
    terminal_capabilities what;
    std::vector<std::uint8_t> keys;
    // An Esc with nothing after it may be the key itself or the first byte of a sequence, so it is
    // neither consumed nor reported as an open reply.
    const reply_reading lone = read_replies(bytes_of("\x1b"), false, what, keys);
    EXPECT_EQ(lone.consumed, 0u);
    EXPECT_FALSE(lone.open) << "a lone Esc is the key decoder's to wait for";
    // Once settled, no sequence can follow, so the byte is passed on as the Esc key, unlike a cut
    // reply, which is dropped.
    EXPECT_EQ(read_replies(bytes_of("\x1b"), true, what, keys).consumed, 1u);
    EXPECT_EQ(keys, std::vector<std::uint8_t>{0x1b});
}

// The option, what the terminal showed, and the picture that must follow. The replies and the
// multiplexer count only under automatic; a choice by hand stands even against them, as in the row
// where sixel is chosen though only kitty answered.
struct choice_case {
    const char* name;
    host::graphics_choice option;
    bool kitty, sixel, multiplexer;
    picture_kind chosen;
};

using g = host::graphics_choice;
using p = picture_kind;
const choice_case choice_cases[] = {
    {"auto_prefers_kitty", g::automatic, true, true, false, p::kitty},
    {"auto_then_sixel", g::automatic, false, true, false, p::sixel},
    {"auto_then_cells", g::automatic, false, false, false, p::cells},
    {"auto_in_a_multiplexer_is_cells", g::automatic, true, true, true, p::cells},
    {"sixel_by_hand_over_kitty", g::sixel, true, false, false, p::sixel},
    {"kitty_by_hand_unanswered", g::kitty, false, false, false, p::kitty},
    {"kitty_by_hand_in_a_multiplexer", g::kitty, false, false, true, p::kitty},
    {"cells_by_hand", g::cells, true, true, false, p::cells},
};

class terminal_graphics_choice : public ::testing::TestWithParam<choice_case> {};

TEST_P(terminal_graphics_choice, follows_the_option_then_the_replies) {
    const choice_case& c = GetParam();
    terminal_capabilities what;
    // Set for every row, so "unanswered" in a row's name means that the kitty flag is false, not
    // that the terminal was silent.
    what.answered = true;
    what.kitty_graphics = c.kitty;
    what.sixel = c.sixel;
    EXPECT_EQ(choose_picture(c.option, what, c.multiplexer), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(choices, terminal_graphics_choice, ::testing::ValuesIn(choice_cases),
                         [](const ::testing::TestParamInfo<choice_case>& info) { return std::string(info.param.name); });

// The arguments are the values of TMUX and STY, null where unset. An empty TMUX counts as unset.
TEST(terminal_graphics_choice, tmux_or_screen_is_a_multiplexer) {
    EXPECT_TRUE(inside_multiplexer("/tmp/tmux-0/default,1,0", nullptr));
    EXPECT_TRUE(inside_multiplexer(nullptr, "1234.pts-0.host"));
    EXPECT_FALSE(inside_multiplexer("", nullptr));
    EXPECT_FALSE(inside_multiplexer(nullptr, nullptr));
}

// What is known before anything is sent, and the exact bytes of the first round that must follow
// from it.
struct parts_case {
    const char* name;
    host::graphics_choice option;
    bool colours_automatic, multiplexer, pty_gives_pixels;
    std::string query;
};

// A query for one 24-bit pixel, whose three bytes are four base64 characters; the i=31 comes back
// in the reply. These strings stand above the tables built from them because globals in one file
// are initialised in order of definition.
const std::string kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// XTGETTCAP takes capability names in hexadecimal: 524742 is RGB and 5463 is Tc.
const std::string names_query = "\x1bP+q524742;5463\x1b\\";
// The order matters: set a direct colour, ask for the current attributes, then reset so that the
// colour does not stay. A terminal that kept it answers with 2 and 1, 2, 3; one that rounded it to
// its palette answers with something like 38;5;16.
const std::string read_back_query = "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// The first asks for the text area in pixels, answered with a 4, the second for the cell, answered
// with a 6.
const std::string cell_query = "\x1b[14t\x1b[16t";
const std::string limit_query = "\x1b[?2;4;0S";
// Sent last because a terminal that works through its input in order then answers it last, which
// marks the end of the round.
const std::string attributes_query = "\x1b[c";

// The first round; kitty logs XTGETTCAP names and XTSMGRAPHICS it does not
// know, so they wait for the second.
const parts_case parts_cases[] = {
    {"auto_asks_kitty_colour_and_cell", g::automatic, true, false, false,
     kitty_query + read_back_query + cell_query + attributes_query},
    {"the_cell_is_not_asked_where_the_pty_says_it", g::automatic, true, false, true,
     kitty_query + read_back_query + attributes_query},
    // tmux keeps an APC string as the pane's title.
    {"a_multiplexer_is_asked_nothing_of_pictures", g::automatic, true, true, false, read_back_query + attributes_query},
    {"kitty_by_hand_asks_kitty_in_a_multiplexer_too", g::kitty, false, true, false, kitty_query + cell_query + attributes_query},
    {"sixel_by_hand_asks_its_limit", g::sixel, false, false, true, limit_query + attributes_query},
    {"cells_ask_only_colours", g::cells, true, false, false, read_back_query + attributes_query},
};

void PrintTo(const parts_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_query : public ::testing::TestWithParam<parts_case> {};

TEST_P(terminal_graphics_query, asks_only_what_the_run_can_use_and_the_device_attributes_last) {
    const parts_case& c = GetParam();
    const query_parts parts = parts_to_ask(c.option, c.colours_automatic, c.multiplexer, c.pty_gives_pixels);
    EXPECT_TRUE(parts.any());
    // The whole string is compared, so the order of the parts is held as well as their choice.
    EXPECT_EQ(capability_query(parts), c.query);
}

INSTANTIATE_TEST_SUITE_P(runs, terminal_graphics_query, ::testing::ValuesIn(parts_cases),
                         [](const ::testing::TestParamInfo<parts_case>& info) { return std::string(info.param.name); });

// The first round's outcome and the second round it calls for. Names are asked where direct colour
// was not read back, the limit where sixel is there without kitty and was not asked before.
struct follow_up_case {
    const char* name;
    host::graphics_choice option;
    bool colours_automatic, multiplexer;
    bool answered, kitty, sixel, direct;
    std::string query;  // empty: no second round
};

const follow_up_case follow_up_cases[] = {
    {"kitty_is_asked_no_more", g::automatic, true, false, true, true, false, true, ""},
    {"xterm_is_asked_its_largest_sixel", g::automatic, true, false, true, false, true, true, limit_query + attributes_query},
    {"no_direct_colour_read_back_asks_the_names", g::automatic, true, false, true, false, false, false,
     names_query + attributes_query},
    {"mlterm_is_asked_both", g::automatic, true, false, true, false, true, false, names_query + limit_query + attributes_query},
    {"a_terminal_that_answered_nothing_is_not_asked_again", g::automatic, true, false, false, false, false, false, ""},
    {"a_multiplexer_is_asked_colours_only", g::automatic, true, true, true, false, true, false, names_query + attributes_query},
    {"colours_by_hand_ask_no_names", g::cells, false, false, true, false, false, false, ""},
    {"sixel_by_hand_had_its_limit_asked", g::sixel, false, false, true, false, true, false, ""},
};

void PrintTo(const follow_up_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_follow_up : public ::testing::TestWithParam<follow_up_case> {};

TEST_P(terminal_graphics_follow_up, asks_only_what_the_first_answers_left_open) {
    const follow_up_case& c = GetParam();
    terminal_capabilities what;
    what.answered = c.answered;
    what.kitty_graphics = c.kitty;
    what.sixel = c.sixel;
    what.direct_colour = c.direct;
    const query_parts parts = follow_up_parts(c.option, c.colours_automatic, c.multiplexer, what);
    // An empty string stands for no second round; the query is built only where there is something
    // to ask, as its device attributes would otherwise be expected in vain.
    EXPECT_EQ(parts.any() ? capability_query(parts) : std::string(), c.query);
}

INSTANTIATE_TEST_SUITE_P(answers, terminal_graphics_follow_up, ::testing::ValuesIn(follow_up_cases),
                         [](const ::testing::TestParamInfo<follow_up_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_query, cells_with_colours_by_hand_ask_nothing) {
    EXPECT_FALSE(parts_to_ask(g::cells, false, false, false).any());
    // Inside a multiplexer automatic already means cells, so with the colours set by hand not even
    // the missing cell size is worth asking.
    EXPECT_FALSE(parts_to_ask(g::automatic, false, true, false).any());
}

// That the terminal answered at all confirms no picture, and kitty's answer does not confirm
// sixel. Cells need no answer.
TEST(terminal_graphics_choice, a_picture_by_hand_is_confirmed_only_by_its_own_answer) {
    terminal_capabilities what;
    what.answered = true;
    EXPECT_FALSE(confirmed(p::kitty, what));
    EXPECT_FALSE(confirmed(p::sixel, what));
    EXPECT_TRUE(confirmed(p::cells, what));
    what.kitty_graphics = true;
    EXPECT_TRUE(confirmed(p::kitty, what));
    EXPECT_FALSE(confirmed(p::sixel, what));
}

}  // namespace
}  // namespace ifsdrift::terminal
