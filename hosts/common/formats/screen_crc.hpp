// The CRC-32 of a screen as --trace gives it: of the colour indices (one byte
// a pixel, row by row) that scan-out makes of the planes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/scan_out.hpp"

namespace ifsdrift::formats {

std::uint32_t screen_crc32(std::span<const std::uint8_t, pc::screen_pixels> indices);
// Scanned out a few rows at a time, nothing allocated.
std::uint32_t screen_crc32(const pc::plane_pointers& planes);
inline std::uint32_t screen_crc32(const pc::vga_adapter& vga) { return screen_crc32(pc::screen_planes(vga)); }

}  // namespace ifsdrift::formats
