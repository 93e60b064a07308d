// The terminal grid written as text, and read back by a small terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hosts/terminal/cell_reduction.hpp"
#include "hosts/terminal/frame_encoder.hpp"
#include "hosts/terminal/terminfo.hpp"
#include "machine/scan_out.hpp"
#include "machine/vga_adapter.hpp"
#include "terminal_screen.hpp"

namespace ifsdrift::terminal {
namespace {

// The program's eight shades, the other eight registers white, a black border.
grid_palette program_palette() {
    constexpr std::uint8_t registers[16] = {0x00, 0x02, 0x16, 0x36, 0x34, 0x2B, 0x0F, 0x3F,
                                            0x3F, 0x3F, 0x3F, 0x3F, 0x0F, 0x0F, 0x14, 0x12};
    grid_palette palette{};
    for (int i = 0; i < 16; ++i) palette[i] = pc::rgbrgb_to_rgb(registers[i]);
    // Written after the loop, so the border's entry comes from register value 0 whatever the loop
    // has stored.
    palette[border_colour] = pc::rgbrgb_to_rgb(0);
    return palette;
}

// Each test runs once in each colour mode. SetUp fills a grid of two pixel rows to a text row, the
// coder turns it into bytes, the screen reads those bytes back, and expect_screen_shows_grid
// compares the two pixel by pixel. The comparison reads the members, so a test must leave in grid,
// palette and screen what it wants compared.
class encoder : public ::testing::TestWithParam<colour_mode> {
protected:
    static constexpr int columns = 23, rows = 7;
    // A picture over every cell: the band is the whole grid.
    static constexpr picture_layout whole_terminal{columns, rows, columns, 2 * rows, 0, 0};

    // The fixed seed gives the same grid on every run. About a third of the pixels take a colour
    // from 0 to 7 and the rest stay border, so the encoder meets both runs of one colour and
    // frequent changes.
    void SetUp() override {
        palette = program_palette();
        coder.reset(whole_terminal);
        coder.set_colours(palette, GetParam());
        grid.assign(std::size_t(columns) * 2 * rows, border_colour);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            if (random() % 3 == 0) grid[i] = static_cast<std::uint8_t>(random() % 8);
        }
    }

    // The colour the terminal should show for a grid colour.
    test::rgb expected(std::uint8_t colour) const {
        // In palette mode the expected colour goes through nearest_256 itself, so these tests
        // check that the encoder uses its choice. Whether the choice is right is left to
        // picks_cube_and_grey_entries.
        const rgb c = palette[colour];
        return GetParam() == colour_mode::truecolor ? test::rgb{c[0], c[1], c[2]} : test::colour_of_256(nearest_256(c));
    }

    // A failed ASSERT_EQ leaves only this helper, at the first wrong pixel; the calling test goes
    // on.
    void expect_screen_shows_grid() const {
        EXPECT_EQ(screen.not_understood(), 0);
        for (int y = 0; y < 2 * rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                ASSERT_EQ(screen.pixel(x, y), expected(grid[std::size_t(y) * columns + x])) << x << "," << y;
            }
        }
    }

    // A second copy of the colours that the coder was given. A test that changes an entry must
    // also call set_colours, or expected() and the encoder will disagree.
    grid_palette palette{};
    frame_encoder coder;
    std::vector<std::uint8_t> grid;
    // Keeps its contents between feeds, so a frame of differences lands on top of the one before.
    test::terminal_screen screen{columns, rows};
};

TEST_P(encoder, first_frame_draws_every_cell) {
    std::string out;
    coder.encode(grid, out);
    screen.feed(out);
    expect_screen_shows_grid();
}

TEST_P(encoder, later_frames_write_only_changed_cells) {
    std::string first;
    coder.encode(grid, first);
    screen.feed(first);

    // An unchanged grid must give no bytes at all, not even a cursor move.
    std::string same;
    coder.encode(grid, same);
    EXPECT_TRUE(same.empty()) << same;

    // Two changed cells far apart, and one on the last column.
    grid[std::size_t(3) * columns + 5] = 7;
    grid[std::size_t(10) * columns + 17] = 4;
    // Pixel rows 12 and 13 are the two halves of text row 6. This pixel and the next are
    // neighbours in the grid (indices 298 and 299) but lie at opposite ends of that text row, so a
    // mix-up of pixel order and cell order would show.
    grid[std::size_t(12) * columns + columns - 1] = 6;
    grid[std::size_t(13) * columns + 0] = 5;
    std::string changed;
    coder.encode(grid, changed);
    // Four cells at 40 bytes each make 160 bytes. The grid has 23 x 7 = 161 cells, so the bound
    // leaves less than a byte a cell for a full redraw.
    EXPECT_LT(changed.size(), 4 * 40u);
    screen.feed(changed);
    expect_screen_shows_grid();
}

TEST_P(encoder, reset_and_new_palette_redraw_everything) {
    std::string first;
    coder.encode(grid, first);

    // The colours are not set again: the check below expects those from SetUp to outlast a reset.
    coder.reset(whole_terminal);
    std::string again;
    coder.encode(grid, again);
    // An empty terminal, so that a cell left out of the redraw shows as a wrong pixel. Feeding the
    // old screen would hide it under the first frame.
    test::terminal_screen fresh(columns, rows);
    fresh.feed(again);
    screen = fresh;
    expect_screen_shows_grid();

    palette[1] = {255, 0, 0};
    // No reset and no change to the grid here: new colours alone must make the encoder write every
    // cell again.
    coder.set_colours(palette, GetParam());
    std::string repainted;
    coder.encode(grid, repainted);
    test::terminal_screen repaint(columns, rows);
    repaint.feed(repainted);
    screen = repaint;
    expect_screen_shows_grid();
}

INSTANTIATE_TEST_SUITE_P(modes, encoder, ::testing::Values(colour_mode::truecolor, colour_mode::palette256),
                         [](const ::testing::TestParamInfo<colour_mode>& info) {
                             return info.param == colour_mode::truecolor ? "truecolor" : "palette256";
                         });

// A terminal larger than the picture: the border drawn around the band once,
// from no cells of its own, and a frame handed on in pieces of a bounded size
// that make the same bytes as the frame in one piece.
TEST(encoder_border, drawn_once_around_the_band_in_bounded_pieces) {
    // The picture starts at column 1180 and pixel row 460, since (3001 - 640) / 2 rounds down and
    // (1400 - 480) / 2 = 460. The band is thus 640 columns by 240 text rows from row 230, with
    // 1180 border columns on its left and 1181 on its right.
    const picture_layout layout = fit_picture(3001, 700);  // a 640 x 480 picture amid 2 million cells
    const picture_band band = band_of(layout);
    std::vector<std::uint8_t> pixels(std::size_t(band.columns) * 2 * band.rows);
    std::mt19937 random(11);
    for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 8 : 0);
    grid_palette palette = program_palette();
    palette[border_colour] = {0, 0, 170};  // a border unlike black, so that it shows
    frame_encoder whole, pieces;
    // Both coders get the same layout and colours, so any difference in their bytes comes from the
    // splitting.
    for (frame_encoder* coder : {&whole, &pieces}) {
        coder->reset(layout);
        coder->set_colours(palette, colour_mode::truecolor);
    }
    std::string expected;
    whole.encode(pixels, expected);
    std::string joined, out;
    std::size_t largest = 0;
    // The sink takes the bytes, empties the string for the next piece and returns true to ask for
    // more. What follows the last piece stays in out and is joined on after the call.
    pieces.encode(pixels, out, [&](std::string& piece) {
        largest = std::max(largest, piece.size());
        joined += piece;
        piece.clear();
        return true;
    });
    joined += out;
    EXPECT_EQ(joined, expected);
    // Makes sure that the frame is too long for one piece; a short one would pass the comparison
    // without testing the splitting.
    EXPECT_GT(expected.size(), 2 * frame_encoder::chunk_bytes);
    EXPECT_LE(largest, frame_encoder::chunk_bytes + 64);  // a piece ends within a cell of the bound

    test::terminal_screen screen(layout.columns, layout.rows);
    screen.feed(expected);
    EXPECT_EQ(screen.not_understood(), 0);
    for (int y = 0; y < 2 * layout.rows; ++y) {
        for (int x = 0; x < layout.columns; ++x) {
            // Band coordinates count pixel rows, hence twice first_row: screen pixel (1180, 460)
            // is band pixel (0, 0).
            const int bx = x - band.left, by = y - 2 * band.first_row;
            const bool in_band = bx >= 0 && bx < band.columns && by >= 0 && by < 2 * band.rows;
            const rgb c = palette[in_band ? pixels[std::size_t(by) * band.columns + bx] : border_colour];
            ASSERT_EQ(screen.pixel(x, y), (test::rgb{c[0], c[1], c[2]})) << x << "," << y;
        }
    }
    // The next frame: one changed cell, and nothing of the border.
    pixels[5] = pixels[5] == 7 ? 6 : 7;
    // Encoded by the coder that wrote the full frame and fed to the same screen, as the difference
    // only makes sense on top of that frame.
    std::string next;
    whole.encode(pixels, next);
    EXPECT_LT(next.size(), 64u) << next;  // one cell: a move, two colours, a block
    screen.feed(next);
    const rgb c = palette[pixels[5]];
    EXPECT_EQ(screen.pixel(band.left + 5, 2 * band.first_row), (test::rgb{c[0], c[1], c[2]}));
}

// A sink that gives up leaves the encoder to write the next frame whole.
TEST(encoder_border, a_frame_given_up_is_written_whole_next_time) {
    const picture_layout layout = fit_picture(3001, 700);
    const std::vector<std::uint8_t> pixels(std::size_t(band_of(layout).columns) * 2 * band_of(layout).rows, 3);
    frame_encoder coder, fresh;
    for (frame_encoder* c : {&coder, &fresh}) {
        c->reset(layout);
        c->set_colours(program_palette(), colour_mode::truecolor);
    }
    std::string out;
    // Stops at the first piece, when the terminal has only part of the frame. Had the encoder
    // counted this frame as shown, encoding the same pixels again would find nothing changed and
    // write nothing.
    coder.encode(pixels, out, [](std::string& piece) {
        piece.clear();
        return false;
    });
    std::string again, expected;
    coder.encode(pixels, again);
    fresh.encode(pixels, expected);
    // Byte for byte what an encoder without a past writes, the border included.
    EXPECT_EQ(again, expected);
}

TEST(nearest_256, picks_cube_and_grey_entries) {
    struct nearest_case {
        rgb colour;
        int expected;
    };
    // Cube entries are 16 + 36r + 6g + b, with levels 0 to 5 standing for 0, 95, 135, 175, 215 and
    // 255. For {85, 170, 255} the nearest levels are 1, 3 and 5: 16 + 36 + 18 + 5 = 75. Greys
    // start at 232 with 8 and rise by 10, so 128 is exactly entry 244. Black and white are
    // expected at 16 and 231, not among the first sixteen entries, which users can recolour.
    const nearest_case cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{0, 170, 0}, 34},    {{255, 255, 0}, 226},
        {{128, 128, 128}, 244}, {{8, 8, 8}, 232},       {{85, 170, 255}, 75}, {{170, 170, 255}, 147},
    };
    for (const nearest_case& c : cases) {
        EXPECT_EQ(nearest_256(c.colour), c.expected) << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
    }
}

// A null colorterm or term stands for an unset variable. What the terminal's entry says is passed
// in as a flag, so the table does not depend on the entries installed on the machine.
struct colour_case {
    host::colour_depth option;
    const char* colorterm;
    const char* term;
    bool terminfo_direct;
    colour_mode expected;
};

TEST(colour_mode_choice, option_then_colorterm_then_the_terminal_description) {
    using host::colour_depth;
    constexpr auto automatic = colour_depth::automatic;
    constexpr auto full = colour_mode::truecolor;
    constexpr auto palette = colour_mode::palette256;
    // The rows also pin down the edges: COLORTERM is matched without regard to case, an empty or
    // unknown value falls through to the entry, and the name must end in "-direct" with its
    // hyphen, so "direct" alone does not count.
    const colour_case cases[] = {
        // COLORTERM says so, whatever the terminal's entry says.
        {automatic, "truecolor", "xterm-256color", false, full},
        {automatic, "24bit", "screen-256color", false, full},
        {automatic, "TrueColor", nullptr, false, full},
        // xterm drops COLORTERM: the entry decides.
        {automatic, nullptr, "xterm-direct", false, full},
        {automatic, nullptr, "konsole-direct", true, full},
        {automatic, nullptr, "tmux-256color", true, full},  // RGB or Tc in the entry
        {automatic, "", "xterm-256color", true, full},
        {automatic, nullptr, "xterm-256color", false, palette},
        {automatic, nullptr, "xterm-directory", false, palette},  // only the suffix counts
        {automatic, nullptr, "direct", false, palette},
        {automatic, "yes", "xterm-256color", false, palette},
        {automatic, nullptr, nullptr, false, palette},
        // --colors wins over everything.
        {colour_depth::palette256, "truecolor", "xterm-direct", true, palette},
        {colour_depth::truecolor, nullptr, "dumb", false, full},
    };
    for (const colour_case& c : cases) {
        EXPECT_EQ(choose_colour_mode(c.option, {c.colorterm, c.term, c.terminfo_direct}), c.expected)
            << "COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)") << " TERM=" << (c.term ? c.term : "(unset)")
            << " terminfo direct: " << c.terminfo_direct << " option " << int(c.option);
    }
}

// Entries compiled here with tic, found through TERMINFO as any program finds them.
TEST(terminfo_direct_colour, reads_rgb_in_every_form_and_tc) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ifsdrift-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string source = directory + "/entries.src";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before tic
    // reads the file.
    std::ofstream(source) << "ifsdrift-test-rgb-flag|RGB as a flag,\n\tam, RGB, colors#256,\n"
                             "ifsdrift-test-rgb-number|RGB as bits a colour,\n\tam, RGB#8, colors#256,\n"
                             "ifsdrift-test-rgb-string|RGB as bits of each colour,\n\tam, RGB=8/8/8, colors#256,\n"
                             "ifsdrift-test-tc|tmux's flag,\n\tam, Tc, colors#256,\n"
                             "ifsdrift-test-plain|256 colours and nothing more,\n\tam, colors#256,\n";
    // RGB and Tc are not standard capability names, and tic keeps such names only with -x.
    ASSERT_EQ(std::system(("tic -x -o '" + directory + "' '" + source + "' 2>/dev/null").c_str()), 0) << "tic failed";
    const char* saved = std::getenv("TERMINFO");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards saved only
    // tells whether the variable was set.
    const std::string saved_value = saved ? saved : "";
    ::setenv("TERMINFO", directory.c_str(), 1);
    struct entry_case {
        const char* term;
        bool direct;
    };
    // The plain entry has the same 256 colours as the others, so only the extra capability can
    // make the difference. A name never compiled, an empty name and null must all answer false.
    const entry_case cases[] = {
        {"ifsdrift-test-rgb-flag", true}, {"ifsdrift-test-rgb-number", true}, {"ifsdrift-test-rgb-string", true},
        {"ifsdrift-test-tc", true},       {"ifsdrift-test-plain", false},     {"ifsdrift-test-missing", false},
        {"", false},                      {nullptr, false},
    };
    // EXPECT_EQ, not ASSERT_EQ, so that a failing case still reaches the lines that restore
    // TERMINFO and remove the directory.
    for (const entry_case& c : cases) {
        EXPECT_EQ(terminfo_describes_direct_colour(c.term), c.direct) << (c.term ? c.term : "(null)");
    }
    // A variable that was unset is unset again, not left as an empty string.
    if (saved) ::setenv("TERMINFO", saved_value.c_str(), 1);
    else ::unsetenv("TERMINFO");
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace ifsdrift::terminal
