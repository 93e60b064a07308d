// The terminal grid written as text, and read back by a small terminal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hosts/terminal/cell_reduction.hpp"
#include "hosts/terminal/frame_encoder.hpp"
#include "machine/scan_out.hpp"
#include "terminal_screen.hpp"

namespace ifsdrift::terminal {
namespace {

// The program's eight shades, the other eight registers white, a black border.
grid_palette program_palette() {
    constexpr std::uint8_t registers[16] = {0x00, 0x02, 0x16, 0x36, 0x34, 0x2B, 0x0F, 0x3F,
                                            0x3F, 0x3F, 0x3F, 0x3F, 0x0F, 0x0F, 0x14, 0x12};
    grid_palette palette{};
    for (int i = 0; i < 16; ++i) palette[i] = pc::rgbrgb_to_rgb(registers[i]);
    palette[border_colour] = pc::rgbrgb_to_rgb(0);
    return palette;
}

class encoder : public ::testing::TestWithParam<colour_mode> {
protected:
    static constexpr int columns = 23, rows = 7;

    void SetUp() override {
        palette = program_palette();
        coder.reset(columns, rows);
        coder.set_colours(palette, GetParam());
        grid.assign(std::size_t(columns) * 2 * rows, border_colour);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            if (random() % 3 == 0) grid[i] = static_cast<std::uint8_t>(random() % 8);
        }
    }

    // The colour the terminal should show for a grid colour.
    test::rgb expected(std::uint8_t colour) const {
        const rgb c = palette[colour];
        return GetParam() == colour_mode::truecolor ? test::rgb{c[0], c[1], c[2]} : test::colour_of_256(nearest_256(c));
    }

    void expect_screen_shows_grid() const {
        EXPECT_EQ(screen.not_understood(), 0);
        for (int y = 0; y < 2 * rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                ASSERT_EQ(screen.pixel(x, y), expected(grid[std::size_t(y) * columns + x])) << x << "," << y;
            }
        }
    }

    grid_palette palette{};
    frame_encoder coder;
    std::vector<std::uint8_t> grid;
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

    std::string same;
    coder.encode(grid, same);
    EXPECT_TRUE(same.empty()) << same;

    // Two changed cells far apart, and one on the last column.
    grid[std::size_t(3) * columns + 5] = 7;
    grid[std::size_t(10) * columns + 17] = 4;
    grid[std::size_t(12) * columns + columns - 1] = 6;
    grid[std::size_t(13) * columns + 0] = 5;
    std::string changed;
    coder.encode(grid, changed);
    EXPECT_LT(changed.size(), 4 * 40u);
    screen.feed(changed);
    expect_screen_shows_grid();
}

TEST_P(encoder, reset_and_new_palette_redraw_everything) {
    std::string first;
    coder.encode(grid, first);

    coder.reset(columns, rows);
    std::string again;
    coder.encode(grid, again);
    test::terminal_screen fresh(columns, rows);
    fresh.feed(again);
    screen = fresh;
    expect_screen_shows_grid();

    palette[1] = {255, 0, 0};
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

TEST(nearest_256, picks_cube_and_grey_entries) {
    struct nearest_case {
        rgb colour;
        int expected;
    };
    const nearest_case cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{0, 170, 0}, 34},    {{255, 255, 0}, 226},
        {{128, 128, 128}, 244}, {{8, 8, 8}, 232},       {{85, 170, 255}, 75}, {{170, 170, 255}, 147},
    };
    for (const nearest_case& c : cases) {
        EXPECT_EQ(nearest_256(c.colour), c.expected) << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
    }
}

TEST(colour_mode_choice, option_then_colorterm) {
    using host::colour_depth;
    EXPECT_EQ(choose_colour_mode(colour_depth::automatic, "truecolor"), colour_mode::truecolor);
    EXPECT_EQ(choose_colour_mode(colour_depth::automatic, "24bit"), colour_mode::truecolor);
    EXPECT_EQ(choose_colour_mode(colour_depth::automatic, "TrueColor"), colour_mode::truecolor);
    EXPECT_EQ(choose_colour_mode(colour_depth::automatic, nullptr), colour_mode::palette256);
    EXPECT_EQ(choose_colour_mode(colour_depth::automatic, "yes"), colour_mode::palette256);
    EXPECT_EQ(choose_colour_mode(colour_depth::palette256, "truecolor"), colour_mode::palette256);
    EXPECT_EQ(choose_colour_mode(colour_depth::truecolor, nullptr), colour_mode::truecolor);
}

}  // namespace
}  // namespace ifsdrift::terminal
