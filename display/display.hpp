// The planar display: the 640 x 480 sixteen-colour mode set up so that a
// plain byte write stores the byte into the enabled planes, the eight-shade
// palette, uploads of one plane, and the return to text mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/machine.hpp"

namespace ifsdrift {

// The sixteen palette registers, then the border: the block that the video
// BIOS's set-all-palette-registers function takes.
inline constexpr std::array<std::uint8_t, pc::palette_block_bytes> palette_table = {
    0x00, 0x02, 0x16, 0x36, 0x34, 0x2B, 0x0F, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0x0F, 0x0F, 0x14, 0x12, 0x00};

void display_open(pc::machine& pc);
void display_set_palette(pc::machine& pc);
// Replaces plane 0, 1 or 2 with the buffer's bytes; leaves the Map Mask at it.
void display_upload(pc::machine& pc, int plane, std::span<const std::uint8_t, pc::screen_plane_bytes> buffer);
void display_close(pc::machine& pc);

}  // namespace ifsdrift
