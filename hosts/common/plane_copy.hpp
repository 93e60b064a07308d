// Handing a screen to a worker thread: the program's loop copies the
// screen's part of the four planes into a buffer that a worker reads next.
#pragma once

#include <cstddef>
#include <cstdint>
#include "hosts/common/formats/line_aligned_bytes.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::host {

inline constexpr std::size_t screen_plane_copy_bytes = pc::screen_plane_bytes * pc::plane_count;

using plane_buffer = formats::line_aligned_bytes;

// A buffer for one copy, on whole cache lines.
plane_buffer make_plane_buffer();

// The screen's part of the four planes, plane 0 first, into to (one of
// make_plane_buffer's). A plain copy: stores around the cache gained
// nothing measurable (BENCHMARKS.md).
void copy_screen_planes(const pc::vga_adapter& vga, std::uint8_t* to);

}  // namespace ifsdrift::host
