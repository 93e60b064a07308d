// The rule every host shows the 640 x 480 screen by: sharp pixels, at the
// largest whole-number scale that fits what the host has.
#pragma once

#include <algorithm>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::host {

// The largest whole scale at which the screen fits in this many pixels; 0
// when it does not fit at all.
constexpr int largest_whole_scale(int width, int height) {
    return std::max(std::min(width / pc::screen_width, height / pc::screen_height), 0);
}

}  // namespace ifsdrift::host
