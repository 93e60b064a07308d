// Screens as indexed PNG files, each pixel an N x N square at --scale N.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/common/formats/pixel_scale.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::formats {

using pc::rgb_palette;
using text_chunks = std::vector<std::pair<std::string, std::string>>;

// What a recorded frame says about itself, and which program wrote it:
// enough to make it again.
text_chunks frame_text(std::string_view software, std::uint16_t seed, std::int64_t frame, const std::string& keys_text);

// Encodes the 640 x 480 colour indices at four bits a pixel with the given
// palette, scale times as wide and as high, into file. Returns an empty
// string, or what went wrong.
std::string encode_png(std::FILE* file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                       const rgb_palette& palette, const text_chunks& text, int scale = 1);

class output_file;

// The same into file, open already: "cannot write NAME: ..." when that
// fails, and the file abandoned.
std::string encode_png(output_file& file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                       const rgb_palette& palette, const text_chunks& text, int scale = 1);

// The one writer of a frame as a PNG file of its own, as a frame of a
// folder of frames or a capture is: written under a temporary name and
// renamed when complete; anything but a plain file under the name is
// refused, never followed or replaced. shown: the name messages give, when
// not path (output_file::create's).
std::string write_png(const std::string& path, std::span<const std::uint8_t, pc::screen_pixels> indices,
                      const rgb_palette& palette, const text_chunks& text, int scale = 1, const std::string& shown = {});

// Encodes width x height colour indices (row by row) with the given colours
// (at most 256; four bits a pixel for up to sixteen, else eight) into bytes,
// replacing what they held: a picture to be sent over a link, deflated hard
// (its bytes cost more than the CPU), no filter (indices do not gain by one).
// Returns an empty string, or what went wrong.
std::string encode_png(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> indices, int width, int height,
                       std::span<const std::array<std::uint8_t, 3>> colours);

// The same from the rows as PNG holds them before deflate, for a picture
// made row by row: each png_row_bytes, written by pack_png_row.
std::string encode_png_rows(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> rows, int width, int height,
                            std::span<const std::array<std::uint8_t, 3>> colours);
// A row's bytes: its filter byte, then width pixels at four bits a pixel
// (nibbles: at most sixteen colours) or eight.
std::size_t png_row_bytes(int width, bool nibbles);
// Writes width indices of line as such a row (with no filter).
void pack_png_row(const std::uint8_t* line, int width, bool nibbles, std::uint8_t* row);

}  // namespace ifsdrift::formats
