// What a run produces frame by frame: the trace, PNG frames, the GIF, one
// PNG, Print Screen's pictures and the replay file are each a frame_sink.
// A sink says on the program's thread which frames it takes; its work on a
// frame may run on an encoding thread, in any order, and its write is taken
// in frame order, one frame at a time (on the recorder's pool, on an encoding
// thread, which takes no signals). Whoever runs the sinks (the session on the
// program's thread, the recorder on its worker pool) keeps the copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "animation/maps.hpp"
#include "machine/scan_out.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::host {

using pc::rgb_palette;

// What is known of a frame at the poll that follows it, before its screen
// is copied: what a sink decides by whether it takes the frame.
struct frame_facts {
    std::int64_t frame = 0;                 // from 1
    rgb_palette palette{};                  // the sixteen colours of the screen's indices
    int locked_maps = 0;
    std::array<affine_map, 3> maps{};
};

// The screen after a frame, copied off the machine: all a sink may read of
// the frame.
struct frame_copy : frame_facts {
    const std::uint8_t* planes = nullptr;   // the screen's bytes of the four planes, plane 0 first
};

// The screen's colour indices as scan-out gives them, one byte a pixel, row
// by row, made once for all the sinks that take the frame, for encode().
using screen_indices = std::span<const std::uint8_t, pc::screen_pixels>;

// The copy's four planes, as scan-out and the screen's CRC take them.
inline pc::plane_pointers planes_of(const frame_copy& frame) {
    return pc::screen_planes(std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>(
        frame.planes, pc::screen_plane_bytes * pc::plane_count));
}

class frame_sink {
public:
    virtual ~frame_sink() = default;

    // Before the run, what can fail before the first frame (a path that
    // cannot be written). Returns what went wrong, or empty.
    virtual std::string open() { return {}; }

    // On the program's thread, at the poll after a frame: whether this sink
    // takes it.
    virtual bool takes(const frame_facts& frame) = 0;

    // The room encode() may need in encoded, kept from the start so that
    // encoding allocates nothing.
    virtual std::size_t encoded_bytes() const { return 0; }

    // The work on a frame that may run on an encoding thread, frames in any
    // order: what it leaves in encoded, write() gets. previous is the frame
    // this sink took before this one, if any (a GIF frame is drawn over it).
    // Returns what went wrong, or empty.
    virtual std::string encode(const frame_copy& frame, screen_indices indices, const frame_copy* previous,
                               std::vector<std::uint8_t>& encoded) {
        (void)frame, (void)indices, (void)previous, (void)encoded;
        return {};
    }

    // In frame order, one frame at a time. Returns what went wrong, or empty.
    virtual std::string write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) = 0;

    // Whether its encoding is light beside the run of a frame (a CRC): one
    // encoding thread keeps up with it however many are asked for, and no
    // more are given its memory.
    virtual bool light() const { return false; }

    // Whether write() has anything to do. A sink whose work on a frame is
    // all in encode() (a file a frame) says no: its frames then wait for no
    // other frame's turn, which a stalled encoding thread would hold up.
    virtual bool writes() const { return true; }

    // Whether the frames taken and not yet written still go out when the run
    // is stopped before its end (lines of frames that were drawn), rather
    // than being dropped with the pictures in hand.
    virtual bool writes_after_a_stop() const { return false; }

    // After the run's last frame (last_frame: its number): keep puts what was
    // written in place; otherwise what is not yet in place is removed.
    // Returns what went wrong, or empty.
    virtual std::string finish(bool keep, std::int64_t last_frame) = 0;
};

}  // namespace ifsdrift::host
