/*
 * Turns a terminal's size in cells and pixels into the block of whole cells that holds the scaled,
 * centred screen. All positions are first worked out in pixels, then rounded outwards to cell
 * edges; an unknown cell size or too little room gives a default fit with scale 0.
 */
#include "hosts/terminal/picture_fit.hpp"

#include "hosts/common/whole_scale.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::terminal {
namespace {

int cells_to_cover(int pixels, int cell) { return (pixels + cell - 1) / cell; }

}  // namespace

cell_pixels cell_size_of(int columns, int rows, int pixel_width, int pixel_height) {
    if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) return {};
    return {pixel_width / columns, pixel_height / rows};
}

picture_fit fit_pixel_picture(int columns, int rows, cell_pixels cell, int reserved_rows) {
    if (!cell.known() || columns <= 0 || rows <= reserved_rows) return {};
    const int area_width = columns * cell.width;
    const int area_height = (rows - reserved_rows) * cell.height;
    const int scale = host::largest_whole_scale(area_width, area_height);
    if (scale == 0) return {};
    const int screen_width = pc::screen_width * scale;
    const int screen_height = pc::screen_height * scale;
    const int x = (area_width - screen_width) / 2;
    const int y = (area_height - screen_height) / 2;
    picture_fit fit;
    fit.scale = scale;
    fit.cell = cell;
    fit.column = x / cell.width;
    fit.row = y / cell.height;
    // The right edge is rounded up and the left one down: with 10-pixel cells, x = 25 and a screen
    // 640 wide, column is 2, the edge at 665 needs 67 cells, so columns is 65, width 650 and
    // screen_x 5.
    fit.columns = cells_to_cover(x + screen_width, cell.width) - fit.column;
    fit.rows = cells_to_cover(y + screen_height, cell.height) - fit.row;
    fit.width = fit.columns * cell.width;
    fit.height = fit.rows * cell.height;
    fit.screen_x = x - fit.column * cell.width;
    fit.screen_y = y - fit.row * cell.height;
    return fit;
}

}  // namespace ifsdrift::terminal
