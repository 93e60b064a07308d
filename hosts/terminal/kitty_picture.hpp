// Pictures in the kitty graphics protocol: two images by two ids in turn, the
// new one sent whole before it replaces the old, so that the terminal shows
// a picture all the time and keeps no more than two; their pixels an indexed
// PNG of the frame's colours, sent in chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/frame_encoder.hpp"
#include "hosts/terminal/picture_fit.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::terminal {

// Deletes the images and frees their data.
extern const std::string_view kitty_delete;

class kitty_encoder {
public:
    // Appends the image of width x height indices into palette (row by row),
    // placed at the cursor's cell, the cursor left where it is.
    void encode(std::span<const std::uint8_t> indices, int width, int height, const grid_palette& palette,
                std::string& out);
    // The same for the picture of the screen's colour indices at fit: the
    // screen at its scale, the border colour around it.
    void encode_screen(std::span<const std::uint8_t, pc::screen_pixels> screen, const picture_fit& fit,
                       const grid_palette& palette, std::string& out);

private:
    static std::uint8_t border_index(const grid_palette& palette);
    // The rows made, as a PNG in chunks, then put in place of the last.
    void send(int width, int height, const grid_palette& palette, bool nibbles, std::string& out);

    std::vector<std::uint8_t> line_, rows_, png_;
    std::string encoded_;
    int next_image_ = 0;  // of the two ids, the one the next picture takes
};

}  // namespace ifsdrift::terminal
