// The frame an X window manager will put round the window, asked of it before
// the window is made, so that the window can be sized and placed to fit the
// desktop with it.
#pragma once

#include <optional>

#include "hosts/desktop/screen_layout.hpp"

namespace ifsdrift::desktop {

// The frame of a new window on the X display that DISPLAY names; nothing when
// there is no window manager there that tells (_NET_REQUEST_FRAME_EXTENTS),
// or it has not answered within a moment.
std::optional<frame_extents> x_frame_extents();

}  // namespace ifsdrift::desktop
