// The CRC-32 of a screen as --trace gives it: of the colour indices (one byte
// a pixel, row by row) that scan-out makes of the planes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "machine/scan_out.hpp"

namespace ifsdrift::formats {

std::uint32_t screen_crc32(std::span<const std::uint8_t, pc::screen_pixels> indices);
// Scanned out a few rows at a time, nothing allocated.
std::uint32_t screen_crc32(const pc::plane_pointers& planes);
inline std::uint32_t screen_crc32(const pc::vga_adapter& vga) { return screen_crc32(pc::screen_planes(vga)); }

// A run's screens frame by frame, as replay files keep them: the CRC of the
// last, and the CRC of all their CRCs in frame order, each as four bytes,
// most significant first.
class screen_crc_chain {
public:
    // The screen after the next frame. One that has not changed since the
    // last (a pause, text mode) is not scanned out again.
    void add(const pc::vga_adapter& vga);
    std::uint32_t last() const { return last_; }
    std::uint32_t chained() const { return chained_; }

private:
    std::uint32_t last_ = 0;
    std::uint32_t chained_ = 0;
    std::uint64_t generation_ = ~std::uint64_t{0};
};

}  // namespace ifsdrift::formats
