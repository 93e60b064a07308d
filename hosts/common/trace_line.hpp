// One line of a frame trace: the frame, its locked-map count, its three maps
// and the CRC-32 of its 307,200 colour indices, as JSON on one line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "animation/maps.hpp"

namespace ifsdrift::host {

// The line ends with '\n'.
std::string trace_line(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps, std::uint32_t crc32);

}  // namespace ifsdrift::host
