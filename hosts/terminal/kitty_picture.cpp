#include "hosts/terminal/kitty_picture.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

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

// The first sixteen colours, with indices remapped into remapped_, where the
// border's colour is one of them; else the whole palette.
std::span<const rgb> kitty_encoder::sixteen_colours(std::span<const std::uint8_t> indices, const grid_palette& palette) {
    const auto first = palette.begin() + border_colour;
    const auto same = std::find(palette.begin(), first, palette[border_colour]);
    if (same == first) return palette;
    const auto border_as = static_cast<std::uint8_t>(same - palette.begin());
    remapped_.resize(indices.size());
    std::replace_copy(indices.begin(), indices.end(), remapped_.begin(), border_colour, border_as);
    return std::span(palette).first(border_colour);
}

void kitty_encoder::encode(std::span<const std::uint8_t> indices, int width, int height, const grid_palette& palette,
                           std::string& out) {
    // An indexed PNG: half a byte a pixel before compression where the border
    // has the colour of one of the sixteen (as it has in the program's
    // palettes), a byte where not, against three of RGB.
    const std::span<const rgb> colours = sixteen_colours(indices, palette);
    const bool remapped = colours.size() < palette.size();
    const std::span<const std::uint8_t> pixels = remapped ? std::span<const std::uint8_t>(remapped_) : indices;
    if (std::string error = formats::encode_png(png_, pixels, width, height, colours); !error.empty()) {
        throw std::runtime_error("cannot make a kitty picture: " + error);
    }
    std::string encoded;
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
