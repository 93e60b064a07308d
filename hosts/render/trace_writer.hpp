// The --trace lines: one JSON object a frame with the frame's number, the
// locked-map count, the three maps and the CRC-32 of the screen's colour
// indices (one byte a pixel, row by row), exactly as scan-out gives them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animation/maps.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::render {

// The CRC-32 (as zlib's crc32 gives it) of the colour indices that the planes
// scan out to. The indices are made a slice at a time, each checked while it
// is still in the first-level cache; scratch holds the slice.
std::uint32_t screen_crc32(const pc::plane_pointers& planes, std::vector<std::uint8_t>& scratch);

class trace_writer {
public:
    explicit trace_writer(std::FILE* out);

    // False, with errno set, when the line could not be written.
    bool write(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps,
               const pc::vga_adapter& vga);

private:
    std::FILE* out_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace ifsdrift::render
