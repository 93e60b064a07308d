// The screen as the PNG file that Print Screen writes (formats::write_png at
// scale 1: the same chunks in the same order, the same text), made where
// there is no libpng: the image data is compressed by whoever holds a
// deflater (the browser), and put into the file here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/formats/png_file.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::web {

struct picture {
    std::string name;                   // ifsdrift-SEED-FRAME.png, as Print Screen names it
    std::vector<std::uint8_t> rows;     // the image data to compress: each row its filter byte (none), then two pixels a byte
    pc::rgb_palette palette{};
    formats::text_chunks text;
};

// program: the writer and its version, for the text ("ifsdrift 1.2").
picture picture_of(std::span<const std::uint8_t, pc::screen_pixels> indices, const pc::rgb_palette& palette,
                   std::string_view program, std::uint16_t seed, std::int64_t frame, const std::string& keys_text);

// The PNG file, with the picture's rows as zlib_stream holds them compressed.
std::vector<std::uint8_t> png_file(const picture& picture, std::span<const std::uint8_t> zlib_stream);

// The rows in a zlib stream of stored (uncompressed) blocks, where nothing
// can compress them.
std::vector<std::uint8_t> stored_zlib_stream(std::span<const std::uint8_t> data);

}  // namespace ifsdrift::web
