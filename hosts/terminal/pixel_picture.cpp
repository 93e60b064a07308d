#include "hosts/terminal/pixel_picture.hpp"

#include <algorithm>
#include <cstring>

#include "hosts/common/formats/pixel_scale.hpp"
#include "hosts/terminal/cell_reduction.hpp"

namespace ifsdrift::terminal {
namespace {

// The screen cleared in the default colours: a sixel stays where it was
// drawn until text covers it.
constexpr std::string_view sixel_clear = "\x1b[0m\x1b[H\x1b[2J";
// First, so that an image cut short by a signal is cancelled and what follows
// is read afresh.
constexpr std::string_view cancel = "\x18";
// Before it for sixel: mlterm reads a sixel image to its string terminator,
// CAN included, so an image cut short would take the clear and the way back
// into its data. Where no string is open, a terminator does nothing.
constexpr std::string_view string_terminator = "\x1b\\";
// A sixel image that ends on the last row scrolls the screen up.
constexpr int sixel_reserved_rows = 1;

void move_to_cell(int row, int column, std::string& out) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

pixel_picture::pixel_picture(picture_kind kind) : kind_(kind) {
    if (kind == picture_kind::sixel) removal_ = string_terminator;
    removal_ += cancel;
    removal_ += kind == picture_kind::kitty ? kitty_delete : sixel_clear;
    if (kind_ == picture_kind::kitty) kitty_ = std::make_unique<kitty_encoder>();
    else sixel_ = std::make_unique<sixel_encoder>();
}

int pixel_picture::reserved_rows() const { return kind_ == picture_kind::sixel ? sixel_reserved_rows : 0; }

std::string_view pixel_picture::removal() const { return removal_; }

void pixel_picture::fit(const picture_fit& fit) {
    fit_ = fit;
    if (kitty_) return;  // made from the screen row by row
    image_.assign(std::size_t(fit_.width) * std::size_t(fit_.height), border_colour);
    shown_.assign(image_.size(), border_colour);
    shown_valid_ = false;
}

void pixel_picture::compose(std::span<const std::uint8_t, pc::screen_pixels> indices) {
    const int scale = fit_.scale;
    const std::size_t width = std::size_t(fit_.width);
    for (int y = 0; y < pc::screen_height; ++y) {
        std::uint8_t* first = image_.data() + (std::size_t(fit_.screen_y + y * scale)) * width + std::size_t(fit_.screen_x);
        const std::uint8_t* source = indices.data() + std::size_t(y) * pc::screen_width;
        formats::widen_row(source, pc::screen_width, scale, first);
        // Each source row is widened once, then copied to the scale - 1 rows below it; at scale 3
        // that is one widening and two copies.
        for (int copy = 1; copy < scale; ++copy) std::memcpy(first + std::size_t(copy) * width, first, std::size_t(pc::screen_width * scale));
    }
}

void pixel_picture::draw(std::span<const std::uint8_t, pc::screen_pixels> indices, const grid_palette& palette,
                         std::string& out) {
    if (fit_.scale == 0) return;
    if (kitty_) {
        // Whole every time, made row by row from the screen.
        move_to_cell(fit_.row, fit_.column, out);
        kitty_->encode_screen(indices, fit_, palette, out);
        return;
    }
    compose(indices);
    const bool whole = !shown_valid_ || palette != shown_palette_;
    const std::size_t row_bytes = std::size_t(fit_.width) * std::size_t(fit_.cell.height);
    int band_start = -1;
    for (int row = 0; row <= fit_.rows; ++row) {
        const bool changed = row < fit_.rows &&
                             (whole || std::memcmp(image_.data() + std::size_t(row) * row_bytes,
                                                   shown_.data() + std::size_t(row) * row_bytes, row_bytes) != 0);
        if (changed && band_start < 0) band_start = row;
        if (!changed && band_start >= 0) {
            draw_rows(band_start, row, palette, out);
            band_start = -1;
        }
    }
    std::copy(image_.begin(), image_.end(), shown_.begin());
    shown_palette_ = palette;
    shown_valid_ = true;
}

// Cell rows first_row ... end_row - 1 of the picture, at their place.
void pixel_picture::draw_rows(int first_row, int end_row, const grid_palette& palette, std::string& out) {
    move_to_cell(fit_.row + first_row, fit_.column, out);
    const int top = first_row * fit_.cell.height;
    const int height = (end_row - first_row) * fit_.cell.height;
    const std::span<const std::uint8_t> band(image_.data() + std::size_t(top) * std::size_t(fit_.width),
                                             std::size_t(height) * std::size_t(fit_.width));
    sixel_->encode(band, fit_.width, height, palette, out);
}

}  // namespace ifsdrift::terminal
