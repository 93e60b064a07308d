// The three maps of a frame, built from the fifteen phases.
#pragma once

#include <array>

#include "animation/types.hpp"

namespace ifsdrift {

// Map m: the rotation by phase[5m + 2] after scaling x by 0.85 sin(phase[5m])
// and y by 0.85 sin(phase[5m + 1]), shifted by 150 sin(phase[5m + 3]) and
// 150 sin(phase[5m + 4]) pixels; every field truncated toward zero.
std::array<affine_map, 3> build_maps(const std::array<float, phase_count>& phase);

}  // namespace ifsdrift
