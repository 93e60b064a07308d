// The chaos game as plainly as it can be said, for tests and fuzzers to hold
// the plotter to: a count per pixel, saturating at 7, then sliced into the
// three planes. Not linked into the programs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "animation/maps.hpp"
#include "animation/rand_table.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::reference {

using plane = std::array<std::uint8_t, pc::screen_plane_bytes>;

// The three planes that one frame's chaos game gives on the table and maps.
std::array<plane, 3> plot_frame(std::span<const std::uint8_t, rand_table_entries> table,
                                const std::array<affine_map, 3>& maps);

}  // namespace ifsdrift::reference
