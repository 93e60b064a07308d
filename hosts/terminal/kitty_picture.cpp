#include "hosts/terminal/kitty_picture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "hosts/common/formats/pixel_scale.hpp"
#include "hosts/common/formats/png_file.hpp"
#include "hosts/terminal/cell_reduction.hpp"

namespace ifsdrift::terminal {

const std::string_view kitty_delete = "\x1b_Ga=d,d=I,i=2718,q=2\x1b\\\x1b_Ga=d,d=I,i=2719,q=2\x1b\\";

namespace {

// Two images in turn: the new one is sent whole while the old one stays on
// the screen, then put in its place. kitty takes an image away as soon as a
// new one under its id begins to come, which over a slow link left the
// screen blank for most of the time.
constexpr std::array<int, 2> image_ids = {2718, 2719};

// The protocol's largest chunk of base64.
constexpr std::size_t chunk_bytes = 4096;

void append_base64(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace

// The border's index in the PNG: one of the first sixteen colours where the
// border has the colour of one (as in the program's palettes: half a byte a
// pixel), else its own, the seventeenth (a byte a pixel).
std::uint8_t kitty_encoder::border_index(const grid_palette& palette) {
    const auto first = palette.begin() + border_colour;
    return static_cast<std::uint8_t>(std::find(palette.begin(), first, palette[border_colour]) - palette.begin());
}

void kitty_encoder::encode(std::span<const std::uint8_t> indices, int width, int height, const grid_palette& palette,
                           std::string& out) {
    const std::uint8_t border_as = border_index(palette);
    const bool nibbles = border_as < border_colour;
    const std::size_t row_bytes = formats::png_row_bytes(width, nibbles);
    rows_.resize(row_bytes * static_cast<std::size_t>(height));
    line_.resize(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const auto first = indices.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::replace_copy(first, first + width, line_.begin(), border_colour, border_as);
        formats::pack_png_row(line_.data(), width, nibbles, rows_.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    send(width, height, palette, nibbles, out);
}

// Row by row from the screen, never the whole picture at its scale: each row
// of the screen widened and packed once, then copied for the rows below it
// that repeat it.
void kitty_encoder::encode_screen(std::span<const std::uint8_t, pc::screen_pixels> screen, const picture_fit& fit,
                                  const grid_palette& palette, std::string& out) {
    const std::uint8_t border_as = border_index(palette);
    const bool nibbles = border_as < border_colour;
    const std::size_t row_bytes = formats::png_row_bytes(fit.width, nibbles);
    rows_.resize(row_bytes * static_cast<std::size_t>(fit.height));
    line_.assign(static_cast<std::size_t>(fit.width), border_as);
    std::uint8_t* const border_row = rows_.data();
    formats::pack_png_row(line_.data(), fit.width, nibbles, border_row);
    const int screen_end = fit.screen_y + pc::screen_height * fit.scale;
    for (int y = 0; y < fit.height; ++y) {
        std::uint8_t* row = rows_.data() + static_cast<std::size_t>(y) * row_bytes;
        if (y < fit.screen_y || y >= screen_end) {
            if (y > 0) std::memcpy(row, border_row, row_bytes);
        } else if ((y - fit.screen_y) % fit.scale != 0) {
            std::memcpy(row, row - row_bytes, row_bytes);
        } else {
            const std::uint8_t* source = screen.data() + static_cast<std::size_t>((y - fit.screen_y) / fit.scale) * pc::screen_width;
            formats::widen_row(source, pc::screen_width, fit.scale, line_.data() + fit.screen_x);
            formats::pack_png_row(line_.data(), fit.width, nibbles, row);
        }
    }
    send(fit.width, fit.height, palette, nibbles, out);
}

void kitty_encoder::send(int width, int height, const grid_palette& palette, bool nibbles, std::string& out) {
    const std::span<const rgb> colours = std::span(palette).first(nibbles ? border_colour : grid_colours);
    if (std::string error = formats::encode_png_rows(png_, rows_, width, height, colours); !error.empty()) {
        throw std::runtime_error("cannot make a kitty picture: " + error);
    }
    std::string& encoded = encoded_;
    encoded.clear();
    append_base64(png_, encoded);
    // q=2: no replies, which would come as input.
    const std::string id = std::to_string(image_ids[next_image_]);
    const std::string old_id = std::to_string(image_ids[1 - next_image_]);
    next_image_ = 1 - next_image_;
    out += "\x1b_Ga=t,i=" + id + ",f=100,q=2,s=" + std::to_string(width) + ",v=" + std::to_string(height);
    for (std::size_t at = 0; at < encoded.size() || at == 0; at += chunk_bytes) {
        if (at > 0) out += "\x1b_G";
        out += at + chunk_bytes < encoded.size() ? (at == 0 ? ",m=1;" : "m=1;") : (at == 0 ? ";" : "m=0;");
        out.append(encoded, at, chunk_bytes);
        out += "\x1b\\";
    }
    // Put where the cursor is (C=1: the cursor stays), over the old one,
    // which then goes with its data.
    out += "\x1b_Ga=p,i=" + id + ",p=1,q=2,C=1\x1b\\\x1b_Ga=d,d=I,i=" + old_id + ",q=2\x1b\\";
}

}  // namespace ifsdrift::terminal
