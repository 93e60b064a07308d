// Screens as indexed PNG files, written under a temporary name and renamed
// when complete, so that no partial file ever stands under the final name.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::render {

using rgb_palette = std::array<std::array<std::uint8_t, 3>, pc::palette_registers>;
using text_chunks = std::vector<std::pair<std::string, std::string>>;

// Writes the 640 x 480 colour indices at four bits a pixel with the given
// palette. Returns an empty string, or what went wrong.
std::string write_png(const std::string& path, std::span<const std::uint8_t, pc::screen_pixels> indices,
                      const rgb_palette& palette, const text_chunks& text);

}  // namespace ifsdrift::render
