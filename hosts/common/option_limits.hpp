// The limits of the numbers that more than one way of meeting the program
// takes: ifsdrift's command line, ifsdrift-render's, the page's parameters.
#pragma once

#include <cstdint>
#include <limits>

#include "hosts/common/whole_number.hpp"

namespace ifsdrift::host {

// The seed stands for the clock's low 16 bits at start.
inline constexpr number_range seed_range{0, std::numeric_limits<std::uint16_t>::max()};

// Frames a second, the program's: pacing on a screen, the GIF's timing.
inline constexpr int max_fps = 1000;
// Paced frames a second on a screen; 0: as fast as the machine allows.
inline constexpr number_range fps_range{0, max_fps};

// The largest picture side in pixels that any host makes, and the most a
// terminal's claims of its pixels are believed up to.
inline constexpr int max_picture_side = 16384;
inline constexpr number_range picture_side_range{0, max_picture_side};

// Frames counted from 1, with no limit of their own.
inline constexpr number_range frame_range{1, std::numeric_limits<std::int64_t>::max()};

}  // namespace ifsdrift::host
