// The exact screen drawn in pixels, as sixel or kitty images: the screen at
// the fit's whole scale inside its block of cells, and after the first frame
// only what changed, in bands of whole cell rows where the protocol allows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/frame_encoder.hpp"
#include "hosts/terminal/kitty_picture.hpp"
#include "hosts/terminal/picture_fit.hpp"
#include "hosts/terminal/sixel_picture.hpp"
#include "hosts/terminal/terminal_query.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::terminal {

class pixel_picture {
public:
    // kind: sixel or kitty.
    explicit pixel_picture(picture_kind kind);

    // Rows a picture keeps off at the bottom of the terminal.
    int reserved_rows() const;
    // What removes the picture from the terminal.
    std::string_view removal() const;

    // A new place; the next frame is drawn whole.
    void fit(const picture_fit& fit);
    // The terminal no longer shows the picture: the next frame is drawn whole.
    void forget() { shown_valid_ = false; }
    // Appends what brings the terminal to this screen (colour indices of the
    // screen, palette its colours and border_colour's).
    void draw(std::span<const std::uint8_t, pc::screen_pixels> indices, const grid_palette& palette,
              std::string& out);

private:
    void compose(std::span<const std::uint8_t, pc::screen_pixels> indices);
    void draw_rows(int first_row, int end_row, const grid_palette& palette, std::string& out);

    picture_kind kind_;
    std::string removal_;
    picture_fit fit_;
    std::unique_ptr<sixel_encoder> sixel_;
    std::unique_ptr<kitty_encoder> kitty_;
    std::vector<std::uint8_t> image_, shown_;  // sixel: fit_.width x fit_.height indices
    grid_palette shown_palette_{};
    bool shown_valid_ = false;
};

}  // namespace ifsdrift::terminal
