// The CRC-32 of a screen as --trace gives it: of the colour indices (one byte
// a pixel, row by row) that scan-out makes of the planes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include "hosts/common/recording/line_aligned_bytes.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::recording {

std::uint32_t screen_crc32(const pc::plane_pointers& planes);
inline std::uint32_t screen_crc32(const pc::vga_adapter& vga) { return screen_crc32(pc::screen_planes(vga)); }

// A screen in chunks of 64 pixels of a row (eight bytes of each plane), and
// which of them are not zero in every plane.
inline constexpr std::size_t chunk_bytes = 8;
inline constexpr std::size_t screen_chunks = pc::screen_plane_bytes / chunk_bytes;
static_assert(pc::screen_plane_bytes % chunk_bytes == 0);
using chunk_map = std::array<std::uint64_t, (screen_chunks + 63) / 64>;  // bit c: chunk c is not zero

// A screen kept as its chunks that are not zero, packed: most of a screen is
// background, so keeping one costs a small part of a copy of its planes, and
// its CRC is the same as that of the planes it was packed from.
class packed_screen {
public:
    packed_screen();
    // Packs planes in; nothing is allocated.
    void pack(const pc::plane_pointers& planes);
    std::uint32_t crc32() const;
    std::size_t chunks_kept() const { return kept_; }

private:
    chunk_map nonzero_{};
    std::size_t kept_ = 0;
    // The chunks kept, in screen order, each its eight bytes of plane 0, then
    // of plane 1, 2 and 3; room for a whole screen.
    line_aligned_bytes bytes_;
};

// A screen's planes kept as they were at a moment, to be checked later.
class screen_snapshot {
public:
    // Copies the screen unless it has not changed since the last copy.
    void take(const pc::vga_adapter& vga);
    bool taken() const { return taken_; }
    std::uint32_t crc32() const;

private:
    std::array<std::uint8_t, pc::screen_plane_bytes * pc::plane_count> planes_{};
    std::uint64_t generation_ = 0;
    bool taken_ = false;
};

}  // namespace ifsdrift::recording
