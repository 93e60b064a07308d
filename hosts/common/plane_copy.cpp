/*
 * Makes and fills the buffer that holds one screen's four planes back to back, with no gap between
 * them.
 */
#include "hosts/common/plane_copy.hpp"

#include <cstring>

#include "machine/scan_out.hpp"

namespace ifsdrift::host {

plane_buffer make_plane_buffer() {
    plane_buffer buffer = formats::make_line_aligned_bytes(screen_plane_copy_bytes);
    std::memset(buffer.get(), 0, screen_plane_copy_bytes);  // its pages in place before the run
    return buffer;
}

void copy_screen_planes(const pc::vga_adapter& vga, std::uint8_t* to) {
    const pc::plane_pointers screen = pc::screen_planes(vga);
    // Plane p starts at p * screen_plane_bytes; to must have room for screen_plane_copy_bytes,
    // which is not checked here.
    for (int p = 0; p < pc::plane_count; ++p) std::memcpy(to + p * pc::screen_plane_bytes, screen[p], pc::screen_plane_bytes);
}

}  // namespace ifsdrift::host
