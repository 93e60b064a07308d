#include "hosts/common/plane_copy.hpp"

#include <cstring>

#include "machine/scan_out.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ifsdrift::host {

plane_buffer make_plane_buffer() {
    plane_buffer buffer = recording::make_line_aligned_bytes(screen_plane_copy_bytes);
    std::memset(buffer.get(), 0, screen_plane_copy_bytes);  // its pages in place before the run
    return buffer;
}

void copy_screen_planes(const pc::vga_adapter& vga, std::uint8_t* to) {
    const pc::plane_pointers screen = pc::screen_planes(vga);
#if defined(__SSE2__)
    static_assert(pc::screen_plane_bytes % 64 == 0);
    for (int p = 0; p < pc::plane_count; ++p, to += pc::screen_plane_bytes) {
        const std::uint8_t* from = screen[p];
        for (std::size_t i = 0; i < pc::screen_plane_bytes; i += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        }
    }
    _mm_sfence();  // the stores are done before the buffer is handed over
#else
    for (int p = 0; p < pc::plane_count; ++p) {
        std::memcpy(to + p * pc::screen_plane_bytes, screen[p], pc::screen_plane_bytes);
    }
#endif
}

}  // namespace ifsdrift::host
