// What a run produces frame by frame: the trace, PNG frames, the GIF, one
// PNG, Print Screen's pictures and the replay file are each a frame_sink.
// A sink says on the program's thread which frames it takes; its work on a
// frame may run on an encoding thread, in any order, and its write is taken
// in frame order, one frame at a time. Whoever runs the sinks (the session on
// the program's thread, the recorder on its worker pool) keeps the copies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "animation/maps.hpp"
#include "machine/scan_out.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::host {

using rgb_palette = std::array<std::array<std::uint8_t, 3>, pc::palette_registers>;

// The screen after a frame, copied off the machine at the poll that follows
// it: all a sink may read of the frame.
struct frame_copy {
    std::int64_t frame = 0;                 // from 1
    const std::uint8_t* planes = nullptr;   // the screen's bytes of the four planes, plane 0 first
    rgb_palette palette{};                  // the sixteen colours the indices stand for
    int locked_maps = 0;
    std::array<affine_map, 3> maps{};
};

// The copy's four planes, as scan-out and the screen's CRC take them.
inline pc::plane_pointers planes_of(const frame_copy& frame) {
    return pc::screen_planes(std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>(
        frame.planes, pc::screen_plane_bytes * pc::plane_count));
}

class frame_sink {
public:
    virtual ~frame_sink() = default;

    // On the program's thread, at the poll after frame: whether this sink takes it.
    virtual bool takes(std::int64_t frame) = 0;

    // The work on a frame that may run on an encoding thread, frames in any
    // order: what it leaves in encoded, write() gets. previous is the frame
    // this sink took before this one, if any (a GIF frame is drawn over it).
    // Returns what went wrong, or empty.
    virtual std::string encode(const frame_copy& frame, const frame_copy* previous, std::vector<std::uint8_t>& encoded) {
        (void)frame, (void)previous, (void)encoded;
        return {};
    }

    // In frame order, one frame at a time. Returns what went wrong, or empty.
    virtual std::string write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) = 0;

    // After the run's last frame (last_frame: its number): keep puts what was
    // written in place; otherwise all of it is removed. Returns what went
    // wrong, or empty.
    virtual std::string finish(bool keep, std::int64_t last_frame) = 0;
};

}  // namespace ifsdrift::host
