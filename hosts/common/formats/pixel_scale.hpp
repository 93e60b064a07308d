// --scale N: each pixel of a picture an N x N square, in every format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ifsdrift::formats {

// The largest --scale: 640 x 480 times this stays a picture that viewers open.
inline constexpr int max_scale = 16;

// Nearest neighbour: each of width pixels of line becomes scale of the same
// in out (width x scale bytes); returns out. A run of one colour is written
// at once: a screen's rows are long runs of black between few points, and a
// call a pixel cost more than the rest of the picture.
inline const std::uint8_t* widen_row(const std::uint8_t* line, int width, int scale, std::uint8_t* out) {
    if (scale == 1) {
        std::memcpy(out, line, static_cast<std::size_t>(width));
        return out;
    }
    const std::uint8_t* const end = line + width;
    std::uint8_t* next = out;
    for (const std::uint8_t* run = line; run != end;) {
        const std::uint8_t* const run_end = std::find_if(run + 1, end, [colour = *run](std::uint8_t pixel) { return pixel != colour; });
        const auto length = static_cast<std::size_t>(run_end - run) * static_cast<std::size_t>(scale);
        std::memset(next, *run, length);
        next += length;
        run = run_end;
    }
    return out;
}

}  // namespace ifsdrift::formats
