// Where the exact screen goes in a terminal's pixels: the largest whole scale
// in its text area, centred, in a block of whole cells.
#include <gtest/gtest.h>

#include "hosts/terminal/picture_fit.hpp"

namespace ifsdrift::terminal {
namespace {

struct fit_case {
    const char* name;
    int columns, rows, cell_width, cell_height, reserved_rows;
    picture_fit expected;
    image_limit limit = {};
};

// picture_fit: scale, column, row, columns, rows, width, height, screen_x, screen_y, cell.
const fit_case fit_cases[] = {
    // 720 x 585: 40 pixels left and right, 52 and 53 above and below.
    {"xterm_120x45_of_6x13", 120, 45, 6, 13, 0, {1, 6, 4, 108, 37, 648, 481, 4, 0, {6, 13}}},
    // The last row kept free: 720 x 572, 46 above.
    {"one_row_reserved", 120, 45, 6, 13, 1, {1, 6, 3, 108, 38, 648, 494, 4, 7, {6, 13}}},
    // 1098 x 900 of kitty: still scale 1, 229 pixels left, 210 above.
    {"kitty_122x50_of_9x18", 122, 50, 9, 18, 0, {1, 25, 11, 72, 28, 648, 504, 4, 12, {9, 18}}},
    // 1300 x 990: scale 2, exactly 10 pixels around at the left.
    {"scale_2", 130, 55, 10, 18, 0, {2, 1, 0, 128, 55, 1280, 990, 0, 15, {10, 18}}},
    {"exactly_640x480", 64, 24, 10, 20, 0, {1, 0, 0, 64, 24, 640, 480, 0, 0, {10, 20}}},
    {"narrower_than_the_screen_is_no_picture", 79, 24, 8, 20, 0, {}},
    {"unknown_cells_are_no_picture", 200, 60, 0, 0, 0, {}},
    // A maximised xterm (1320 x 988) that shows no sixel over 1000 x 1000:
    // scale 1, not 2, centred in 1320 x 975: 340 pixels left, 247 above.
    {"within_the_largest_image_the_terminal_shows", 220, 76, 6, 13, 1, {1, 56, 19, 108, 37, 648, 481, 4, 0, {6, 13}},
     {1000, 1000}},
    {"no_scale_within_the_largest_image_is_no_picture", 220, 76, 6, 13, 1, {}, {600, 1000}},
    // 65535 x 65535 pixels on 120 x 45 cells: at most scale 16, the block
    // within 16384 a side: 27640 pixels left, 28920 above.
    {"absurd_pixels_stop_at_scale_16", 120, 45, 546, 1456, 0, {16, 50, 19, 20, 7, 10920, 10192, 340, 1256, {546, 1456}}},
    {"a_cell_past_16384_pixels_is_no_picture", 4096, 2, 1048576, 1048576, 0, {}},
    // Any screen in two such cells straddles both.
    {"a_block_past_16384_pixels_is_no_picture", 2, 2, 16384, 16384, 0, {}},
};

class terminal_graphics_fit : public ::testing::TestWithParam<fit_case> {};

TEST_P(terminal_graphics_fit, puts_the_screen_at_the_largest_whole_scale_centred) {
    const fit_case& c = GetParam();
    const picture_fit fit = fit_pixel_picture(c.columns, c.rows, {c.cell_width, c.cell_height}, c.reserved_rows, c.limit);
    EXPECT_EQ(fit, c.expected) << "scale " << fit.scale << " at cell " << fit.column << "," << fit.row << " of "
                               << fit.columns << "x" << fit.rows << ", screen at " << fit.screen_x << ","
                               << fit.screen_y;
    if (fit.scale == 0) return;
    // Centred within a pixel in the text area, the rows kept free excepted.
    const int left = fit.column * c.cell_width + fit.screen_x;
    const int right = c.columns * c.cell_width - left - 640 * fit.scale;
    const int top = fit.row * c.cell_height + fit.screen_y;
    const int bottom = (c.rows - c.reserved_rows) * c.cell_height - top - 480 * fit.scale;
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_LE(std::abs(top - bottom), 1);
    EXPECT_GE(right, 0);
    EXPECT_GE(bottom, 0);
    EXPECT_LE(fit.width, c.limit.width > 0 ? c.limit.width : 16384);
    EXPECT_LE(fit.height, c.limit.height > 0 ? c.limit.height : 16384);
}

INSTANTIATE_TEST_SUITE_P(terminals, terminal_graphics_fit, ::testing::ValuesIn(fit_cases),
                         [](const ::testing::TestParamInfo<fit_case>& info) { return std::string(info.param.name); });

TEST(terminal_graphics_fit, a_cell_is_the_text_area_over_the_grid) {
    EXPECT_EQ(cell_size_of(80, 24, 640, 384).width, 8);
    EXPECT_EQ(cell_size_of(80, 24, 640, 384).height, 16);
    EXPECT_FALSE(cell_size_of(80, 24, 0, 0).known());
    EXPECT_FALSE(cell_size_of(0, 24, 640, 384).known());
    EXPECT_FALSE(cell_size_of(1, 1, 99999, 99999).known()) << "no terminal has such a cell";
    EXPECT_EQ(cell_size_of(120, 45, 65535, 65535), (cell_pixels{546, 1456}));
}

TEST(terminal_graphics_fit, sixel_keeps_within_what_the_terminal_said_else_the_largest_picture) {
    EXPECT_EQ(sixel_image_limit(1000, 1000).width, 1000);
    EXPECT_EQ(sixel_image_limit(1000, 1000).height, 1000);
    EXPECT_EQ(sixel_image_limit(0, 0).width, 16384);
    EXPECT_EQ(sixel_image_limit(1000, 0).height, 16384);
}

}  // namespace
}  // namespace ifsdrift::terminal
