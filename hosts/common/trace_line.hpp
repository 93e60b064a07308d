// One line of a frame trace: the frame, its locked-map count, its three maps
// and the CRC-32 of its 307,200 colour indices, as JSON on one line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "animation/maps.hpp"

namespace ifsdrift::host {

// Room for the longest line, every number at its widest.
using trace_line_buffer = std::array<char, 512>;

// The line, ending with '\n', written into buffer: nothing is allocated, as
// a line is written every frame.
std::string_view trace_line(trace_line_buffer& buffer, std::int64_t frame, int locked_maps,
                            const std::array<affine_map, 3>& maps, std::uint32_t crc32);

}  // namespace ifsdrift::host
