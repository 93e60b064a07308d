/*
 * Offers one frame to the sinks in turn, up to the first failure. Both offer() overloads end in
 * offer_each() and differ only in whether the planes are copied from the adapter or are already
 * the caller's. encoded_ carries one sink's bytes from encode() to write(), then serves the next.
 */
#include "hosts/common/sinks_at_once.hpp"

#include "machine/scan_out.hpp"

namespace ifsdrift::host {

frame_facts frame_described(const pc::vga_adapter& vga, std::int64_t frame, int locked_maps,
                           const std::array<affine_map, 3>& maps) {
    return {frame, pc::palette_rgb(vga), locked_maps, maps};
}

void sinks_at_once::reserve(std::span<frame_sink* const> sinks) {
    if (!planes_) {
        planes_ = make_plane_buffer();
        indices_.resize(pc::screen_pixels);
    }
    // Room for the largest sink, not for the sum: needs of 100 and 300 bytes reserve 300.
    for (const frame_sink* sink : sinks) encoded_.reserve(sink->encoded_bytes());
}

std::string sinks_at_once::offer(const pc::vga_adapter& vga, const frame_facts& frame, std::span<frame_sink* const> sinks) {
    return offer_each(frame, sinks, [&] {
        copy_screen_planes(vga, planes_.get());
        return planes_.get();
    });
}

std::string sinks_at_once::offer(const std::uint8_t* planes, const frame_facts& frame, std::span<frame_sink* const> sinks) {
    return offer_each(frame, sinks, [planes] { return planes; });
}

template <typename Screen>
std::string sinks_at_once::offer_each(const frame_facts& frame, std::span<frame_sink* const> sinks, Screen screen) {
    frame_copy copy{frame};
    for (frame_sink* sink : sinks) {
        if (!sink->takes(frame)) continue;
        // Null until a sink takes the frame, so a frame that none takes is never copied.
        if (copy.planes == nullptr) {
            // The empty list makes the plane and index buffers but sets no room aside in encoded_.
            if (!planes_) reserve({});
            copy.planes = screen();
            pc::planes_to_indices(std::span<const std::uint8_t, screen_plane_copy_bytes>(copy.planes, screen_plane_copy_bytes),
                                  std::span<std::uint8_t, pc::screen_pixels>(indices_.data(), pc::screen_pixels));
        }
        // Run at once, a sink has no earlier frame kept for it.
        if (std::string error = sink->encode(copy, screen_indices(indices_.data(), pc::screen_pixels), nullptr, encoded_);
            !error.empty()) {
            // The sinks after a failed one do not get this frame.
            return error;
        }
        if (std::string error = sink->write(copy, encoded_); !error.empty()) return error;
    }
    return {};
}

}  // namespace ifsdrift::host
