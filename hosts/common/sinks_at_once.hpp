// Frame sinks run on the program's thread, as the session runs its own and
// the recorder runs the one PNG: at the poll, the screen is copied and
// scanned out once for every sink that takes the frame, and each encodes and
// writes it at once. Nothing is allocated after the first frame taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/plane_copy.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::host {

// The frame as sinks are asked whether they take it: its number, colours and
// maps.
frame_facts frame_described(const pc::vga_adapter& vga, std::int64_t frame, int locked_maps,
                           const std::array<affine_map, 3>& maps);

class sinks_at_once {
public:
    // Everything offer() needs for these sinks, made now: a run that must
    // allocate nothing once it runs calls it before the first frame.
    void reserve(std::span<frame_sink* const> sinks);
    // frame: as frame_described gives it. Each of sinks that takes it gets
    // it whole; returns the first thing that went wrong, or empty.
    std::string offer(const pc::vga_adapter& vga, const frame_facts& frame, std::span<frame_sink* const> sinks);
    // The same for a screen copied earlier (planes: as copy_screen_planes leaves them).
    std::string offer(const std::uint8_t* planes, const frame_facts& frame, std::span<frame_sink* const> sinks);

private:
    template <typename Screen>
    std::string offer_each(const frame_facts& frame, std::span<frame_sink* const> sinks, Screen screen);

    plane_buffer planes_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> encoded_;
};

}  // namespace ifsdrift::host
