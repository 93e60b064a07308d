#include "hosts/terminal/picture_fit.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "hosts/common/formats/pixel_scale.hpp"
#include "hosts/common/option_limits.hpp"
#include "hosts/common/whole_scale.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::terminal {
namespace {

using wide = std::int64_t;  // the arithmetic of sizes that a terminal claims

wide cells_to_cover(wide pixels, wide cell) { return (pixels + cell - 1) / cell; }

bool believable(cell_pixels cell) {
    return cell.known() && cell.width <= host::max_picture_side && cell.height <= host::max_picture_side;
}

// The picture at this scale, centred in the text area (whole cells).
picture_fit fit_at(int scale, wide area_width, wide area_height, cell_pixels cell) {
    const wide screen_width = wide(pc::screen_width) * scale;
    const wide screen_height = wide(pc::screen_height) * scale;
    const wide x = (area_width - screen_width) / 2;
    const wide y = (area_height - screen_height) / 2;
    const wide column = x / cell.width;
    const wide row = y / cell.height;
    const wide columns = cells_to_cover(x + screen_width, cell.width) - column;
    const wide rows = cells_to_cover(y + screen_height, cell.height) - row;
    picture_fit fit;
    fit.scale = scale;
    fit.cell = cell;
    // Each is at most the text area, which is within int.
    fit.column = int(column);
    fit.row = int(row);
    fit.columns = int(columns);
    fit.rows = int(rows);
    fit.width = int(columns * cell.width);
    fit.height = int(rows * cell.height);
    fit.screen_x = int(x - column * cell.width);
    fit.screen_y = int(y - row * cell.height);
    return fit;
}

int side_limit(int said) { return said > 0 ? std::min(said, host::max_picture_side) : host::max_picture_side; }

// The terminals that do not answer XTSMGRAPHICS (mlterm ...) take any
// sixel image in their text area; xterm, whose limit is the smallest known
// (1000 x 1000 by default), answers.
constexpr int unsaid_sixel_limit = host::max_picture_side;

}  // namespace

cell_pixels cell_size_of(int columns, int rows, int pixel_width, int pixel_height) {
    if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) return {};
    const cell_pixels cell{pixel_width / columns, pixel_height / rows};
    return believable(cell) ? cell : cell_pixels{};
}

image_limit sixel_image_limit(int said_width, int said_height) {
    if (said_width > 0 && said_height > 0) return {said_width, said_height};
    return {unsaid_sixel_limit, unsaid_sixel_limit};
}

picture_fit fit_pixel_picture(int columns, int rows, cell_pixels cell, int reserved_rows, image_limit limit) {
    if (!believable(cell) || columns <= 0 || rows <= reserved_rows || reserved_rows < 0) return {};
    const wide area_width = wide(columns) * cell.width;
    const wide area_height = wide(rows - reserved_rows) * cell.height;
    if (area_width > std::numeric_limits<int>::max() || area_height > std::numeric_limits<int>::max()) return {};
    const int most_width = side_limit(limit.width);
    const int most_height = side_limit(limit.height);
    // The text area held to what a picture may be, in int; the largest scale
    // whose block of whole cells is within the limits, down to 1.
    const int scale_room = host::largest_whole_scale(int(std::min<wide>(area_width, most_width)),
                                                     int(std::min<wide>(area_height, most_height)));
    for (int scale = std::min(scale_room, formats::max_scale); scale > 0; --scale) {
        const picture_fit fit = fit_at(scale, area_width, area_height, cell);
        if (fit.width <= most_width && fit.height <= most_height) return fit;
    }
    return {};
}

}  // namespace ifsdrift::terminal
