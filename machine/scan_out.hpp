// Scan-out of the 640 x 480 planar screen, as the adapter's CRT controller
// and DAC would send it to the monitor: the four planes to one colour index a
// pixel, and the palette registers and the border through the DAC to 8-bit
// RGB. Hosts read the adapter only through these; the adapter itself holds
// the planes and registers and knows nothing of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::pc {

// Six-bit rgbRGB palette value to 8-bit RGB, as the default colour tables of
// the sixteen-colour modes give it.
std::array<std::uint8_t, 3> rgbrgb_to_rgb(std::uint8_t value);

// The sixteen colours that the indices stand for, as 8-bit RGB.
using rgb_palette = std::array<std::array<std::uint8_t, 3>, palette_registers>;
rgb_palette palette_rgb(const vga_adapter& vga);

// For every byte value, its eight bits as eight bytes of 0 or 1, the leftmost
// pixel (bit 7) first in memory order.
inline constexpr std::array<std::uint64_t, 256> bit_spread = [] {
    std::array<std::uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (b & (0x80 >> pixel)) table[b] |= std::uint64_t{1} << (8 * pixel);
        }
    }
    return table;
}();

// The colour indices of a group of eight pixels from its four plane bytes
// (plane p in byte p of planes): the leftmost pixel in the low byte.
constexpr std::uint64_t group_indices(std::uint32_t planes) {
    return bit_spread[planes & 0xFF] | bit_spread[(planes >> 8) & 0xFF] << 1 |
           bit_spread[(planes >> 16) & 0xFF] << 2 | bit_spread[planes >> 24] << 3;
}

// Where each plane's screen bytes start.
using plane_pointers = std::array<const std::uint8_t*, plane_count>;
plane_pointers screen_planes(const vga_adapter& vga);
// A copy of the screen's part of the four planes, plane 0 first.
plane_pointers screen_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes);

// Groups first ... first + count - 1 (eight pixels each, row by row from the
// top) to one colour index a pixel, at out.
void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out);

// The whole screen to one colour index (0 ... 15) a pixel, row by row.
void scan_out_indices(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels> out);
void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out);

// The whole screen as 8-bit RGB, three bytes a pixel. It keeps a 64 KiB table
// of four pixels' RGB for the palette it last saw, built at the first call
// and again when one of colours 0 to 7 changes.
class rgb_scan_out {
public:
    void operator()(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels * 3> out);

private:
    void derive_quad_rgb(const vga_adapter& vga);

    std::array<std::uint8_t, 8> built_for_{};
    bool built_ = false;
    std::array<std::array<std::uint8_t, 16>, 4096> quad_rgb_{};
};

}  // namespace ifsdrift::pc
