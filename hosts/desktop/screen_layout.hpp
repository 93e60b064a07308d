// Where the 640 x 480 screen goes in a window or on a monitor: sharp pixels at a
// whole-number scale, 4:3, centred, the rest in the border colour.
#pragma once

#include <optional>

namespace ifsdrift::desktop {

struct screen_rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const screen_rect&) const = default;
};

// The screen in an output of this many pixels: the largest whole scale that
// fits, centred. An output smaller than the screen gets it shrunk to fit,
// still 4:3.
screen_rect fit_screen(int output_width, int output_height);

// The largest whole scale at which the screen fits in this many pixels; 0
// when it does not fit at all.
int largest_scale_within(int width, int height);

// Where a window goes along one axis of the usable desktop: centred, or at
// its start when the window is larger, so that the title bar is never above
// or left of it.
int window_position(int usable_start, int usable_size, int window_size);

// The window scale when none is asked for: the largest whole scale at which
// the window and a frame of up to 64 pixels fit the usable desktop; at least 1.
int default_window_scale(int usable_width, int usable_height);

// What a window manager puts round a window, in pixels a side (as
// _NET_FRAME_EXTENTS gives it).
struct frame_extents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// The widest side of a frame that a window manager could mean: a title bar
// is some tens of pixels, even on HiDPI screens.
inline constexpr int max_frame_side_pixels = 1024;

// Whether a side the window manager gave is one a frame can have: from 0 to
// max_frame_side_pixels. A frame with any other side is taken as unknown,
// as where the window manager does not tell.
constexpr bool plausible_frame_side(long pixels) { return pixels >= 0 && pixels <= max_frame_side_pixels; }

struct window_placement {
    int scale = 1;
    int x = 0;  // where the window's outer corner goes: its frame's, when it has one
    int y = 0;
};

// Where a window of this size goes on the usable desktop, as a rectangle of
// its size at the place of its outer corner (its frame's, when it has one):
// the window and its frame centred, or at the desktop's top left when larger.
// A frame with a side that is not plausible counts as unknown, here and in
// place_window.
screen_rect centre_window(const screen_rect& usable, const std::optional<frame_extents>& frame, int width, int height);

// The window's scale and place on the usable desktop (the work area). With
// the frame known, the window and its frame fit there at the largest whole
// scale that does, or at the scale asked for if that is no larger; the frame
// is centred, or at the desktop's top left when even scale 1 is larger.
// Without it, the scale asked for stands, the default leaves room for a
// frame below default_window_scale's limit, and the window is centred.
// asked_scale 0 asks for none.
window_placement place_window(const screen_rect& usable, const std::optional<frame_extents>& frame, int asked_scale);

}  // namespace ifsdrift::desktop
