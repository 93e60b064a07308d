// The three maps of a frame, built from the fifteen phases.
#pragma once

#include <array>
#include <cstdint>

namespace ifsdrift {

// (x, y) -> (((a x + b y) >> 12) + e, ((c x + d y) >> 12) + f); a ... d in 4.12
// fixed point, e and f in pixels.
struct affine_map {
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    friend bool operator==(const affine_map&, const affine_map&) = default;
};

inline constexpr int phase_count = 15;

// Map m: the rotation by phase[5m + 2] after scaling x by 0.85 sin(phase[5m])
// and y by 0.85 sin(phase[5m + 1]), shifted by 150 sin(phase[5m + 3]) and
// 150 sin(phase[5m + 4]) pixels; every field truncated toward zero.
std::array<affine_map, 3> build_maps(const std::array<float, phase_count>& phase);

}  // namespace ifsdrift
