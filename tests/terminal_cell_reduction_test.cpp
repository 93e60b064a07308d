// The screen reduced to the terminal: the layout and the colour of each cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/terminal/cell_reduction.hpp"

namespace ifsdrift::terminal {
namespace {

struct layout_case {
    int columns, rows;
    picture_layout expected;
    int pixel_width = 0, pixel_height = 0;  // as TIOCGWINSZ gives them; 0: not reported
    bool believed = true;                   // false: pixels that no font's cells could have
};

class fit : public ::testing::TestWithParam<layout_case> {};

TEST_P(fit, keeps_four_to_three_centred) {
    const layout_case& c = GetParam();
    const picture_layout got = fit_picture(c.columns, c.rows, c.pixel_width, c.pixel_height);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_LE(got.left + got.width, c.columns);
    EXPECT_LE(got.top + got.height, 2 * c.rows);
    EXPECT_LE(got.width, 640);
    EXPECT_LE(got.height, 480);
    if (c.pixel_width > 0 && c.pixel_height > 0 && c.believed && got.width >= 40) {
        // On the glass: a grid pixel is a cell's width by half its height.
        const double cell_width = double(c.pixel_width) / c.columns, cell_height = double(c.pixel_height) / c.rows;
        const double aspect = got.width * cell_width / (got.height * cell_height / 2);
        EXPECT_NEAR(aspect, 4.0 / 3.0, 0.04) << "cells of " << cell_width << " x " << cell_height;
    }
}

INSTANTIATE_TEST_SUITE_P(table, fit,
                         ::testing::Values(
                             // Wide terminals: the height limits, border left and right.
                             layout_case{200, 60, {200, 60, 160, 120, 20, 0}},
                             layout_case{120, 30, {120, 30, 80, 60, 20, 0}},
                             // Narrow or tall: the width limits, border above and below.
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}},
                             layout_case{40, 40, {40, 40, 40, 30, 0, 25}},
                             // An odd picture height and an odd top: half cells of border.
                             layout_case{10, 20, {10, 20, 10, 8, 0, 16}},
                             layout_case{7, 3, {7, 3, 7, 5, 0, 0}},
                             // Never larger than the screen.
                             layout_case{1000, 400, {1000, 400, 640, 480, 180, 160}},
                             // Too small for a picture: all border, no crash.
                             layout_case{1, 1, {1, 1, 1, 1, 0, 0}},
                             layout_case{0, 0, {0, 0, 0, 0, 0, 0}},
                             // Cells of 6 x 13 pixels (kitty): half cells a little taller than
                             // wide, so the picture is narrower than 4:3 in cells.
                             layout_case{80, 24, {80, 24, 69, 48, 5, 0}, 480, 312},
                             layout_case{200, 60, {200, 60, 173, 120, 13, 0}, 1200, 780},
                             layout_case{40, 40, {40, 40, 40, 28, 0, 26}, 240, 520},
                             // Cells of 8 x 16 and 10 x 20: twice as tall as wide, as without pixels.
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 640, 384},
                             layout_case{120, 30, {120, 30, 80, 60, 20, 0}, 1200, 600},
                             // Cells of 10 x 16: wider; at most 480 rows even where the width is free.
                             layout_case{80, 24, {80, 24, 51, 48, 14, 0}, 800, 384},
                             layout_case{700, 300, {700, 300, 512, 480, 94, 60}, 7000, 4800},
                             // Nothing or half reported, or a cell no font has: as without pixels.
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 0, 0},
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 480, 0},
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 0, 312},
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 480, 5000, false},
                             layout_case{80, 24, {80, 24, 64, 48, 8, 0}, 4800, 312, false}),
                         [](const auto& info) {  // the terminal's size, as 80x24, and its cells' pixels
                             // Formatted whole: GCC 12 warns falsely (-Wrestrict) of appends to a
                             // string built from to_string.
                             const layout_case& c = info.param;
                             char name[64];
                             if (c.pixel_width != 0 || c.pixel_height != 0) {
                                 std::snprintf(name, sizeof name, "%dx%d_%dx%dpx_%zu", c.columns, c.rows, c.pixel_width,
                                               c.pixel_height, info.index);
                             } else {
                                 std::snprintf(name, sizeof name, "%dx%d_%zu", c.columns, c.rows, info.index);
                             }
                             return std::string(name);
                         });

// A screen of colour 0 with the given pixels set.
struct point {
    int x, y;
    std::uint8_t colour;
};
std::vector<std::uint8_t> screen_with(std::initializer_list<point> points) {
    std::vector<std::uint8_t> screen(pc::screen_pixels, 0);
    for (const point& p : points) screen[std::size_t(p.y) * pc::screen_width + p.x] = p.colour;
    return screen;
}

std::vector<std::uint8_t> reduce(const std::vector<std::uint8_t>& screen, int width, int height) {
    return reduce_screen(std::span<const std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels), width, height);
}

struct block_case {
    const char* name;
    std::vector<point> points;  // all within the first 8 x 8 block
    std::uint8_t expected;
};

class reduction : public ::testing::TestWithParam<block_case> {};

// 80 x 60: every reduced pixel is an 8 x 8 block of 64 screen pixels.
TEST_P(reduction, picks_the_block_colour) {
    const block_case& c = GetParam();
    std::vector<std::uint8_t> screen(pc::screen_pixels, 0);
    for (const point& p : c.points) screen[std::size_t(p.y) * pc::screen_width + p.x] = p.colour;
    const std::vector<std::uint8_t> out = reduce(screen, 80, 60);
    EXPECT_EQ(out[0], c.expected);
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "reduced pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(table, reduction,
                         ::testing::Values(
                             block_case{"empty block is black", {}, 0},
                             block_case{"a lone point beats 63 black pixels", {{7, 7, 1}}, 1},
                             block_case{"the highest count wins, not an average", {{0, 0, 1}, {1, 0, 1}, {2, 0, 7}}, 1},
                             block_case{"a tie goes to the higher colour", {{0, 0, 2}, {5, 5, 6}}, 6},
                             block_case{"counts, not brightness", {{0, 0, 3}, {0, 1, 3}, {0, 2, 3}, {7, 7, 7}, {6, 7, 7}}, 3}),
                         [](const ::testing::TestParamInfo<block_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Block edges: a point belongs to the block that its pixel falls in, also
// when blocks are not a whole number of pixels wide (640 / 160 = 4, 480 / 75 = 6.4).
TEST(reduction_edges, points_land_in_their_blocks) {
    const auto screen = screen_with({{3, 0, 5}, {4, 0, 2}, {639, 479, 7}, {0, 6, 4}, {0, 7, 3}});
    const std::vector<std::uint8_t> out = reduce(screen, 160, 75);
    auto at = [&](int x, int y) { return out[std::size_t(y) * 160 + x]; };
    EXPECT_EQ(at(0, 0), 5);  // rows 0-5 of columns 0-3
    EXPECT_EQ(at(1, 0), 2);
    EXPECT_EQ(at(0, 1), 4);  // rows 6-12: colours 4 and 3 tie, the higher wins
    EXPECT_EQ(at(159, 74), 7);
    int lit = 0;
    for (std::uint8_t colour : out) lit += colour != 0;
    EXPECT_EQ(lit, 4);
}

// A reducer resized from a small to a large picture gives what a fresh one gives.
TEST(reduction_edges, resize_starts_afresh) {
    const auto screen = screen_with({{100, 100, 1}, {500, 400, 6}});
    screen_reducer reducer;
    std::vector<std::uint8_t> small(4 * 3);
    reducer.resize(4, 3);
    reducer.reduce(std::span<const std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels), small);
    std::vector<std::uint8_t> large(320 * 240);
    reducer.resize(320, 240);
    reducer.reduce(std::span<const std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels), large);
    EXPECT_EQ(large, reduce(screen, 320, 240));
    EXPECT_EQ(small, reduce(screen, 4, 3));
}

// The band: the whole cells the picture touches, border in the half cells
// above or below it where the picture starts or ends half way down a cell.
TEST(compose, the_band_holds_the_picture_and_half_cells_of_border) {
    struct band_case {
        picture_layout layout;
        picture_band band;
        int first_picture_row;  // in the band's pixel rows
    };
    const band_case cases[] = {
        {fit_picture(10, 3), {1, 0, 8, 3}, 0},                // 8 x 6 at column 1: whole cells
        {{4, 4, 2, 4, 1, 1}, {1, 0, 2, 3}, 1},                // an odd top: border above and below
        {fit_picture(7, 3), {0, 0, 7, 3}, 0},                 // an odd height: border below
        {fit_picture(60000, 30000), {29680, 14880, 640, 240}, 0},  // a huge terminal: the picture's cells alone
        {fit_picture(0, 0), {0, 0, 0, 0}, 0},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout.columns << "x" << c.layout.rows);
        const picture_band band = band_of(c.layout);
        EXPECT_EQ(band.left, c.band.left);
        EXPECT_EQ(band.first_row, c.band.first_row);
        EXPECT_EQ(band.columns, c.band.columns);
        EXPECT_EQ(band.rows, c.band.rows);
        std::vector<std::uint8_t> picture(std::size_t(c.layout.width) * c.layout.height, 2);
        std::vector<std::uint8_t> pixels(std::size_t(band.columns) * 2 * band.rows, 0);
        compose_band(c.layout, picture, pixels);
        for (int y = 0; y < 2 * band.rows; ++y) {
            const bool inside = y >= c.first_picture_row && y < c.first_picture_row + c.layout.height;
            for (int x = 0; x < band.columns; ++x) {
                ASSERT_EQ(pixels[std::size_t(y) * band.columns + x], inside ? 2 : border_colour) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace ifsdrift::terminal
