/*
 * Turns the phases of a frame into three integer maps: for each map, five phases go through sines
 * and cosines in double, and the scaled products are cut to integers.
 */
#include "animation/maps.hpp"

#include <cmath>

namespace ifsdrift {
namespace {

constexpr double scale = 3481.6;  // 0.85 in 4.12 fixed point
constexpr double shift = 150.0;   // pixels

// Drops the fraction toward zero: -3481.6 becomes -3481, not -3482. Sines and cosines keep the
// products within 3481.6 either way, far inside 32 bits.
std::int32_t truncate(double value) { return static_cast<std::int32_t>(value); }

}  // namespace

std::array<affine_map, 3> build_maps(const std::array<float, phase_count>& phase) {
    std::array<affine_map, 3> maps;
    for (int m = 0; m < 3; ++m) {
        // Widened first, so that the sine is taken in double; float rounding could move a product
        // across an integer.
        const double x_scale = std::sin(static_cast<double>(phase[5 * m]));
        const double y_scale = std::sin(static_cast<double>(phase[5 * m + 1]));
        const double rotation = static_cast<double>(phase[5 * m + 2]);
        const double x_shift = static_cast<double>(phase[5 * m + 3]);
        const double y_shift = static_cast<double>(phase[5 * m + 4]);
        affine_map& map = maps[m];
        // Products left to right, as written; the build keeps them unfused.
        map.a = truncate(x_scale * scale * std::cos(rotation));
        map.b = truncate(y_scale * (-scale) * std::sin(rotation));
        map.c = truncate(x_scale * scale * std::sin(rotation));
        map.d = truncate(y_scale * scale * std::cos(rotation));
        map.e = truncate(std::sin(x_shift) * shift);
        map.f = truncate(std::sin(y_shift) * shift);
    }
    return maps;
}

}  // namespace ifsdrift
