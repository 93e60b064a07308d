// --scale N: each pixel of a picture an N x N square, in every format.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ifsdrift::formats {

// The largest --scale: 640 x 480 times this stays a picture that viewers open.
inline constexpr int max_scale = 16;

// Nearest neighbour: each of width pixels of line becomes scale of the same
// in out (width x scale bytes); returns out.
inline const std::uint8_t* widen_row(const std::uint8_t* line, int width, int scale, std::uint8_t* out) {
    std::uint8_t* next = out;
    for (int x = 0; x < width; ++x) next = std::fill_n(next, scale, line[x]);
    return out;
}

}  // namespace ifsdrift::formats
