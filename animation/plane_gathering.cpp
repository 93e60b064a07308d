#include "animation/plane_gathering.hpp"

#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "machine/host_cpu.hpp"

namespace ifsdrift {
namespace {

static_assert(pc::screen_pixels == 8 * pc::screen_plane_bytes);
static_assert(pc::screen_pixels % (8 * pixels_per_line) == 0);
static_assert(line_count <= 65536);

using line_converter = bool (*)(std::uint8_t*, std::size_t, const video_buffers&);

// Every line to the buffers, the lines written kept in counts.written.
// Inlined into each path's function, so that the path's line converter is
// inlined too.
template <line_converter line_to_planes>
[[gnu::always_inline]] inline void lines_to_planes(pixel_counts& counts, const video_buffers& buffers) {
    std::size_t written = 0;
    for (std::size_t line = 0; line < line_count; ++line) {
        if (line_to_planes(counts.count.data() + line * pixels_per_line, line, buffers)) {
            counts.written[written++] = static_cast<std::uint16_t>(line);
        }
    }
    counts.written_lines = written;
}

// One line of counts to the buffers, the line left zero; false, and
// nothing written, if it has no point. Groups of eight pixels with no point
// are not written, since the buffers are zero on entry.
bool line_to_planes_portable(std::uint8_t* line_counts, std::size_t line, const video_buffers& buffers) {
    constexpr std::size_t groups = pixels_per_line / 8;
    std::array<std::uint64_t, groups> eight;
    std::memcpy(eight.data(), line_counts, pixels_per_line);
    std::uint64_t any = 0;
    for (const std::uint64_t e : eight) any |= e;
    if (any == 0) return false;
    // Bit k of each of a group's eight counts, at bit 8j for pixel j (on a
    // little-endian machine; 8 (7 - j) on a big-endian one), times this
    // constant lands at bit 63 - j with no two products on one bit: the
    // group's byte of buffer k is the top byte.
    constexpr std::uint64_t to_top_byte =
        std::endian::native == std::endian::little ? 0x8040201008040201u : 0x0102040810204080u;
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    for (std::size_t group = 0; group < groups; ++group) {
        const std::uint64_t e = eight[group];
        if (e == 0) continue;
        const std::size_t offset = line * groups + group;
        for (std::size_t k = 0; k < 3; ++k) {
            buffers[k][offset] = static_cast<std::uint8_t>(((e >> k) & low_bits) * to_top_byte >> 56);
        }
    }
    std::memset(line_counts, 0, pixels_per_line);
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, 32 pixels a vector: a count is at most 7, so shifted left by 5,
// 6 and 7 its bits 2, 1 and 0 in turn are the byte's sign, which movemask
// gathers. It earns its place by the whole frame: 20 to 25 % less time than
// the portable path where the attractor lies inside the window (seeds 48 and
// 246, bench/10-core.sh with IFSDRIFT_VECTOR_PATH=portable); SSE2's 16 pixels
// a vector gained about half of that, and went.
[[gnu::target("avx2")]] bool line_to_planes_avx2(std::uint8_t* line_counts, std::size_t line,
                                                 const video_buffers& buffers) {
    // Each group of eight bytes in reverse order, within each half.
    const __m256i reverse_groups = _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                   12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    auto* const at = reinterpret_cast<__m256i*>(line_counts);
    const __m256i v[2] = {_mm256_load_si256(at), _mm256_load_si256(at + 1)};
    const __m256i any = _mm256_or_si256(v[0], v[1]);
    if (_mm256_testz_si256(any, any)) return false;
    for (int i = 0; i < 2; ++i) {
        const __m256i by5 = _mm256_slli_epi16(_mm256_shuffle_epi8(v[i], reverse_groups), 5);
        const __m256i by6 = _mm256_add_epi8(by5, by5);
        const __m256i by7 = _mm256_add_epi8(by6, by6);
        const auto bits2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by5));
        const auto bits1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by6));
        const auto bits0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by7));
        const std::size_t at_byte = line * (pixels_per_line / 8) + 4 * i;
        std::memcpy(buffers[0] + at_byte, &bits0, 4);
        std::memcpy(buffers[1] + at_byte, &bits1, 4);
        std::memcpy(buffers[2] + at_byte, &bits2, 4);
        _mm256_store_si256(at + i, _mm256_setzero_si256());
    }
    return true;
}

[[gnu::target("avx2")]] void lines_to_planes_avx2(pixel_counts& counts, const video_buffers& buffers) {
    lines_to_planes<line_to_planes_avx2>(counts, buffers);
}
#endif

void lines_to_planes_portable(pixel_counts& counts, const video_buffers& buffers) {
    lines_to_planes<line_to_planes_portable>(counts, buffers);
}

using lines_converter = void (*)(pixel_counts&, const video_buffers&);

lines_converter chosen_converter() {
#if defined(__x86_64__) || defined(__i386__)
    if (pc::chosen_vector_path() == pc::vector_path::avx2) return lines_to_planes_avx2;
#endif
    return lines_to_planes_portable;
}

}  // namespace

// On the heap: 300 KiB of static thread-local storage would be carved out of
// every thread's stack.
pixel_counts& thread_pixel_counts() {
    thread_local const std::unique_ptr<pixel_counts> counts = std::make_unique<pixel_counts>();
    return *counts;
}

void gather_planes(pixel_counts& counts, const video_buffers& buffers) {
    counts.count[0] = 0;  // the invisible points'
    chosen_converter()(counts, buffers);
}

void clear_gathered(pixel_counts& counts, const video_buffers& buffers) {
    for (std::size_t i = 0; i < counts.written_lines; ++i) {
        const std::size_t at_byte = counts.written[i] * (pixels_per_line / 8);
        for (std::uint8_t* buffer : buffers) std::memset(buffer + at_byte, 0, pixels_per_line / 8);
    }
    counts.written_lines = 0;
}

}  // namespace ifsdrift
