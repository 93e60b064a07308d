// The program's three video buffers.
#pragma once

#include <array>
#include <cstdint>

#include "machine/vga_adapter.hpp"

namespace ifsdrift {

// Three buffers of one bit a pixel, pc::screen_plane_bytes each; buffer k
// holds bit k of every pixel's count, in the layout of one display plane.
using video_buffers = std::array<std::uint8_t*, 3>;

}  // namespace ifsdrift
