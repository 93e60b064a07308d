// Paints the screen's four planes, read through scan-out, into 32-bit pixels: through the screen's
// colours, scaled by nearest neighbour into a rectangle. From one frame to
// the next it repaints only the groups of eight pixels whose plane bytes
// changed; the attractor is sparse, so most of the screen stays as it was.
#pragma once

#include <array>
#include <cstdint>

#include "hosts/desktop/screen_layout.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

// The sixteen colour indices in the surface's pixel format.
using screen_colours = std::array<std::uint32_t, pc::palette_registers>;

class screen_painter {
public:
    // The surface no longer holds what was painted (it was cleared, moved or
    // made anew): the next paint paints everything.
    void invalidate() { valid_ = false; }

    // pixels: the surface's top-left pixel, rows pitch_bytes apart; the
    // rectangle must lie inside it. False when nothing needed painting.
    bool paint(const pc::vga_adapter& vga, const screen_colours& colours, std::uint32_t* pixels, int pitch_bytes,
               const screen_rect& rect);

private:
    void paint_any_size(const pc::vga_adapter& vga, std::uint32_t* pixels, int pitch_bytes) const;

    // The visible part of each plane as last painted, plane 0 first.
    std::array<std::uint8_t, pc::screen_plane_bytes * pc::plane_count> painted_{};
    screen_colours colours_{};
    screen_rect rect_{};
    std::uint64_t generation_ = 0;
    bool valid_ = false;
};

}  // namespace ifsdrift::desktop
