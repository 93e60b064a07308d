// The chaos game: one frame's points counted into the video buffers, shown,
// and the buffers cleared for the next frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "animation/maps.hpp"
#include "animation/rand_table.hpp"
#include "animation/video_buffers.hpp"
#include "machine/machine.hpp"

namespace ifsdrift {

inline constexpr int steps_per_frame = 36000;
inline constexpr int point_budget = 18000;

// The chaos game alone: counts one frame's points into the buffers, which
// must be all zero on entry, and shows nothing.
void plot_points(std::span<const std::uint8_t, rand_table_entries> rand_table, const video_buffers& buffers,
                 const std::array<affine_map, 3>& maps);

// A whole frame: plot_points, the three planes uploaded, the buffers cleared.
// The buffers must be all zero on entry; they are again on return.
void plot_attractor(pc::machine& pc, std::span<const std::uint8_t, rand_table_entries> rand_table,
                    const video_buffers& buffers, affine_map map0, affine_map map1, affine_map map2);

}  // namespace ifsdrift
