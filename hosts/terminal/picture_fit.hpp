// Where the exact screen goes in a terminal that shows pixels: at the largest
// whole-number scale that fits its text area, centred, as the window puts it.
// A picture starts at a cell's corner, so it is a block of whole cells with
// the border colour around the screen inside it.
#pragma once

namespace ifsdrift::terminal {

struct cell_pixels {
    int width = 0, height = 0;  // 0: unknown
    bool known() const { return width > 0 && height > 0; }
    bool operator==(const cell_pixels&) const = default;
};

// A cell's size from the text area the terminal reports (TIOCGWINSZ or its
// reply to CSI 14 t); unknown where it reports none, or a cell no terminal
// has (a side past host::max_picture_side).
cell_pixels cell_size_of(int columns, int rows, int pixel_width, int pixel_height);

struct picture_fit {
    int scale = 0;              // 0: not even scale 1 fits (or the cells are unknown): no picture
    int column = 0, row = 0;    // the picture's first cell, from 0
    int columns = 0, rows = 0;  // the cells it covers
    int width = 0, height = 0;  // in pixels: whole cells
    int screen_x = 0, screen_y = 0;  // where the scaled screen starts within it
    cell_pixels cell;
    bool operator==(const picture_fit&) const = default;
};

// The largest image a terminal shows (xterm drops a larger sixel whole).
struct image_limit {
    int width = 0, height = 0;  // 0: not said
};

// The largest sixel image to send: what the terminal said (XTSMGRAPHICS),
// else what the terminals that do not say take.
image_limit sixel_image_limit(int said_width, int said_height);

// The picture in a terminal of columns x rows cells of this size, kept off
// its last reserved_rows rows (a sixel that ends on the last row scrolls
// the screen), no larger than limit nor host::max_picture_side a side, at
// most formats::max_scale. A cell larger than max_picture_side is none a
// terminal has: no picture.
picture_fit fit_pixel_picture(int columns, int rows, cell_pixels cell, int reserved_rows = 0, image_limit limit = {});

}  // namespace ifsdrift::terminal
