// The 640 x 480 screen reduced to the terminal: where the picture goes, and
// which colour each of its reduced pixels takes. A character cell holds two
// pixels, one above the other, so the terminal is a grid of columns x
// (2 x rows) pixels. A cell is taken to be twice as tall as wide (the grid's
// pixels square) unless the terminal says how large it is in pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::terminal {

// The largest picture that fits the terminal and looks 4:3 on it (never more
// than 640 x 480 pixels of the grid), centred; positions in pixels of the
// terminal grid. pixel_width x pixel_height is the terminal's text area as
// it reports it; 0, or a cell shape no font has, means unknown.
struct picture_layout {
    int columns = 0, rows = 0;  // the terminal, in cells
    int width = 0, height = 0;  // the picture, in pixels
    int left = 0, top = 0;      // its first column and first pixel row
};
picture_layout fit_picture(int columns, int rows, int pixel_width = 0, int pixel_height = 0);

// Reduces the screen's colour indices to width x height. Each reduced pixel
// covers a block of screen pixels, and takes the colour that most pixels of
// the block have, counting only lit colours (1 ... 15); a tie goes to the
// higher index (more hits). Black (0) only where the block has no lit pixel
// at all, so that a lone point still shows. Never an average.
class screen_reducer {
public:
    void resize(int width, int height);
    // out: width x height indices, row by row.
    void reduce(std::span<const std::uint8_t, pc::screen_pixels> indices, std::span<std::uint8_t> out);

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint16_t> column_of_;  // screen column -> reduced column
    std::vector<int> first_row_;            // reduced row -> its first screen row; one more at the end
    std::vector<std::uint32_t> counts_;     // reduced column x 16 colours, for the current row
};

// The same as a single call, for one-off use.
std::vector<std::uint8_t> reduce_screen(std::span<const std::uint8_t, pc::screen_pixels> indices, int width,
                                        int height);

// The cells the picture touches: a band of whole cells around it, at most
// 640 x 241, whatever the terminal's size. Every cell outside it shows the
// border alone, so that no buffer need hold a cell of the terminal's size.
struct picture_band {
    int left = 0, first_row = 0;  // in cells
    int columns = 0, rows = 0;
};
picture_band band_of(const picture_layout& layout);

// The band's pixels (band columns x 2 band rows, row by row): the picture's
// indices, and the border colour in the half cells above or below it.
inline constexpr std::uint8_t border_colour = 16;
void compose_band(const picture_layout& layout, std::span<const std::uint8_t> picture, std::span<std::uint8_t> band);

}  // namespace ifsdrift::terminal
