#include "animation/plane_gathering.hpp"

#include <cstring>
#include <memory>

#if defined(__SSE2__)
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
    bool any_point = false;
    for (std::size_t group = 0; group < pixels_per_line / 8; ++group) {
        std::uint8_t* const counts = line_counts + 8 * group;
        std::uint64_t any = 0;
        std::memcpy(&any, counts, 8);
        if (any == 0) continue;
        any_point = true;
        const std::size_t offset = line * (pixels_per_line / 8) + group;
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint8_t bits = 0;
            for (std::size_t j = 0; j < 8; ++j) bits |= static_cast<std::uint8_t>(((counts[j] >> k) & 1u) << (7 - j));
            buffers[k][offset] = bits;
        }
        std::memset(counts, 0, 8);
    }
    return any_point;
}

// Bits k of a run of pixels, 8 a byte, to buffer k at at_byte.
template <class bits>
[[gnu::always_inline]] inline void store_bits(const video_buffers& buffers, std::size_t at_byte,
                                              const std::array<bits, 3>& by_buffer) {
    for (std::size_t k = 0; k < 3; ++k) std::memcpy(buffers[k] + at_byte, &by_buffer[k], sizeof(bits));
}

#if defined(__SSE2__)
// Each group of eight bytes in reverse order: the words of each half, then
// the bytes of each word.
__m128i reverse_groups_sse2(__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// 64 pixels (a cache line of counts), 16 a movemask.
bool line_to_planes_sse2(std::uint8_t* line_counts, std::size_t line, const video_buffers& buffers) {
    auto* const at = reinterpret_cast<__m128i*>(line_counts);
    const __m128i zero = _mm_setzero_si128();
    __m128i v[4];
    for (int i = 0; i < 4; ++i) v[i] = _mm_load_si128(at + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) return false;
    for (int i = 0; i < 4; ++i) {
        v[i] = reverse_groups_sse2(v[i]);
        // A count is at most 7: shifted left by 5, 6 and 7, its bits 2, 1
        // and 0 in turn are the byte's sign, which movemask gathers for 16
        // pixels.
        const __m128i by5 = _mm_slli_epi16(v[i], 5);
        const __m128i by6 = _mm_add_epi8(by5, by5);
        const __m128i by7 = _mm_add_epi8(by6, by6);
        const auto bits2 = static_cast<std::uint16_t>(_mm_movemask_epi8(by5));
        const auto bits1 = static_cast<std::uint16_t>(_mm_movemask_epi8(by6));
        const auto bits0 = static_cast<std::uint16_t>(_mm_movemask_epi8(by7));
        store_bits<std::uint16_t>(buffers, line * (pixels_per_line / 8) + 2 * i, {bits0, bits1, bits2});
        _mm_store_si128(at + i, zero);
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, 32 pixels a movemask.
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
        store_bits<std::uint32_t>(buffers, line * (pixels_per_line / 8) + 4 * i, {bits0, bits1, bits2});
        _mm256_store_si256(at + i, _mm256_setzero_si256());
    }
    return true;
}

[[gnu::target("avx2")]] void lines_to_planes_avx2(pixel_counts& counts, const video_buffers& buffers) {
    lines_to_planes<line_to_planes_avx2>(counts, buffers);
}
#endif

void lines_to_planes_sse2(pixel_counts& counts, const video_buffers& buffers) {
    lines_to_planes<line_to_planes_sse2>(counts, buffers);
}
#endif

void lines_to_planes_portable(pixel_counts& counts, const video_buffers& buffers) {
    lines_to_planes<line_to_planes_portable>(counts, buffers);
}

using lines_converter = void (*)(pixel_counts&, const video_buffers&);

lines_converter chosen_converter() {
    switch (pc::chosen_vector_path()) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    case pc::vector_path::avx2: return lines_to_planes_avx2;
#endif
#if defined(__SSE2__)
    case pc::vector_path::sse2: return lines_to_planes_sse2;
#endif
    default: return lines_to_planes_portable;
    }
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
