// Ours, not the DOS program's: while a frame is plotted every pixel's count
// is a byte of its own, and at the end of the frame the counts are gathered
// into the three video buffers, one bit of each count to each buffer, with
// the processor's vector instructions where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "animation/video_buffers.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift {

// Within each group of eight the bytes are in reverse order (pixel index ^
// 7), so that byte j of a group holds the pixel whose bit in the planes is 1
// << j. A mark per block of 512 counts says which blocks may hold a point.
// All zero between frames.
inline constexpr std::size_t count_block_pixels = 512;
inline constexpr std::size_t count_blocks = pc::screen_pixels / count_block_pixels;
static_assert(pc::screen_pixels % count_block_pixels == 0);

struct alignas(64) pixel_counts {
    std::array<std::uint8_t, pc::screen_pixels> count;
    std::array<std::uint8_t, count_blocks> marked;
};

// The calling thread's counts, taken at its first frame: each thread may run
// a machine of its own.
pixel_counts& thread_pixel_counts();

// Bit k of every count of the marked blocks to buffer k, which must be zero
// there on entry; the counts and marks are left zero. Count 0 (the pixel
// that invisible points are counted at) is dropped.
void gather_planes(pixel_counts& counts, const video_buffers& buffers);

}  // namespace ifsdrift
