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

// A line is the 64 counts of one cache line: 64 pixels of a row, eight bytes
// of each buffer.
inline constexpr std::size_t pixels_per_line = 64;
inline constexpr std::size_t line_count = pc::screen_pixels / pixels_per_line;

// Pixel row * 640 + column, in screen order: byte j of a group of eight is
// the pixel whose bit in the planes is 0x80 >> j. All zero between frames.
struct alignas(64) pixel_counts {
    std::array<std::uint8_t, pc::screen_pixels> count;
    // The lines the last gathering wrote into the buffers, for their clear.
    std::array<std::uint16_t, line_count> written;
    std::size_t written_lines;
};

// The calling thread's counts, taken at its first frame: each thread may run
// a machine of its own.
pixel_counts& thread_pixel_counts();

// Bit k of every count to buffer k, which must be zero on entry; the counts
// are left zero. Count 0 (the pixel that invisible points are counted at)
// is dropped.
void gather_planes(pixel_counts& counts, const video_buffers& buffers);

// Zeroes the bytes of the buffers that the last gathering from these counts
// wrote. Buffers that were zero before that gathering, and not written to
// since, end all zero.
void clear_gathered(pixel_counts& counts, const video_buffers& buffers);

}  // namespace ifsdrift
