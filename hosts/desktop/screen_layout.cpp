/*
 * Works out, in whole pixels, where the emulated screen sits inside an output and how large and
 * where a desktop window opens. Window placement first settles the scale, from measured frame
 * sides when they are believable and a fixed allowance otherwise, then centres the result in the
 * usable area. Nothing is kept between calls.
 */
#include "hosts/desktop/screen_layout.hpp"

#include <algorithm>

#include "hosts/common/whole_scale.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {
namespace {

// Room left for a title bar and window frame.
constexpr int frame_allowance_pixels = 64;

// One implausible side discards the whole frame, so callers fall back as if none had been
// measured.
std::optional<frame_extents> plausible(const std::optional<frame_extents>& frame) {
    if (!frame) return std::nullopt;
    for (const int side : {frame->left, frame->right, frame->top, frame->bottom}) {
        if (!plausible_frame_side(side)) return std::nullopt;
    }
    return frame;
}

}  // namespace

screen_rect fit_screen(int output_width, int output_height) {
    const int w = pc::screen_width;
    const int h = pc::screen_height;
    // The smaller quotient keeps both sides inside: 1920 x 1080 gives min(3, 2) = 2, so 1280 x 960
    // at (320, 60). Below scale 1 the picture shrinks by a fraction, keeping 4:3: 500 x 480 gives
    // 500 x 375.
    const int scale = std::min(output_width / w, output_height / h);
    screen_rect rect;
    if (scale >= 1) {
        rect.width = w * scale;
        rect.height = h * scale;
    } else if (output_width * h <= output_height * w) {  // narrower than 4:3
        rect.width = std::max(output_width, 0);
        rect.height = rect.width * h / w;
    } else {
        rect.height = std::max(output_height, 0);
        rect.width = rect.height * w / h;
    }
    rect.x = (output_width - rect.width) / 2;
    rect.y = (output_height - rect.height) / 2;
    return rect;
}

int largest_scale_within(int width, int height) {
    return host::largest_whole_scale(width, height);
}

int window_position(int usable_start, int usable_size, int window_size) {
    // A window larger than the usable area starts at its edge, so the overflow falls to the right
    // or bottom.
    return usable_start + std::max((usable_size - window_size) / 2, 0);
}

int default_window_scale(int usable_width, int usable_height) {
    return std::max(largest_scale_within(usable_width, usable_height - frame_allowance_pixels), 1);
}

screen_rect centre_window(const screen_rect& usable, const std::optional<frame_extents>& frame, int width, int height) {
    const frame_extents sides = plausible(frame).value_or(frame_extents{});
    // The position is that of the outer frame; the size returned leaves the frame out.
    return {window_position(usable.x, usable.width, width + sides.left + sides.right),
            window_position(usable.y, usable.height, height + sides.top + sides.bottom), width, height};
}

window_placement place_window(const screen_rect& usable, const std::optional<frame_extents>& given_frame,
                               int asked_scale) {
    const std::optional<frame_extents> frame = plausible(given_frame);
    window_placement placed;
    if (frame) {
        const int fitting = std::max(
            largest_scale_within(usable.width - frame->left - frame->right, usable.height - frame->top - frame->bottom), 1);
        // An asked scale is capped only when the frame is known: in 1920 x 1080 with a 30-pixel
        // top side, 3 becomes 2.
        placed.scale = asked_scale > 0 ? std::min(asked_scale, fitting) : fitting;
    } else {
        placed.scale = asked_scale > 0 ? asked_scale : default_window_scale(usable.width, usable.height);
    }
    const screen_rect place =
        centre_window(usable, frame, pc::screen_width * placed.scale, pc::screen_height * placed.scale);
    placed.x = place.x;
    placed.y = place.y;
    return placed;
}

}  // namespace ifsdrift::desktop
