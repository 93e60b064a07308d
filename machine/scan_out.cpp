#include "machine/scan_out.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "machine/host_cpu.hpp"

namespace ifsdrift::pc {
namespace {

void store_word(std::uint8_t* at, std::uint64_t word, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, bytes);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

// Eight pixels a group through the spread table: four lookups and three ORs.
// GCC vectorises this loop into a slow emulated gather of the table words.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-vectorize")]]
#endif
void expand_portable(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
    for (std::size_t group = first; group < first + count; ++group, out += 8) {
        const std::uint64_t eight = bit_spread[planes[0][group]] | bit_spread[planes[1][group]] << 1 |
                                    bit_spread[planes[2][group]] << 2 | bit_spread[planes[3][group]] << 3;
        store_word(out, eight, 8);
    }
}

#if defined(__SSE2__)
// Each pixel's bit of a plane byte becomes a byte of its own by comparing the
// byte, repeated, against the pixel's bit; the four planes' results, each
// ANDed with its plane's bit of the index, ORed together. Two groups (16
// pixels) a vector; what is left over goes the portable way.
void expand_sse2(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
    const __m128i pixel_bit = _mm_set1_epi64x(0x0102040810204080);
    const std::size_t pairs = count / 2;
    for (std::size_t i = 0; i < pairs; ++i, out += 16) {
        const std::size_t group = first + 2 * i;
        __m128i indices = _mm_setzero_si128();
        for (int p = 0; p < plane_count; ++p) {
            std::uint16_t two;
            std::memcpy(&two, planes[p] + group, 2);
            __m128i v = _mm_cvtsi32_si128(two);
            v = _mm_unpacklo_epi8(v, v);
            v = _mm_unpacklo_epi16(v, v);
            v = _mm_unpacklo_epi32(v, v);  // byte 0 eight times, then byte 1
            const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(v, pixel_bit), pixel_bit);
            indices = _mm_or_si128(indices, _mm_and_si128(set, _mm_set1_epi8(static_cast<char>(1 << p))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), indices);
    }
    if (count % 2 != 0) expand_portable(planes, first + count - 1, 1, out);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with AVX2's byte shuffle: four groups (32 pixels) a vector.
[[gnu::target("avx2")]] void expand_avx2(const plane_pointers& planes, std::size_t first, std::size_t count,
                                         std::uint8_t* out) {
    const __m256i pixel_bit = _mm256_set1_epi64x(0x0102040810204080);
    const __m256i repeat = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const std::size_t quads = count / 4;
    for (std::size_t i = 0; i < quads; ++i, out += 32) {
        const std::size_t group = first + 4 * i;
        __m256i indices = _mm256_setzero_si256();
        for (int p = 0; p < plane_count; ++p) {
            std::int32_t four;
            std::memcpy(&four, planes[p] + group, 4);
            const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(four), repeat);
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(v, pixel_bit), pixel_bit);
            indices = _mm256_or_si256(indices, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << p))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), indices);
    }
    if (count % 4 != 0) expand_portable(planes, first + 4 * quads, count % 4, out);
}
#endif
#endif

}  // namespace

plane_pointers screen_planes(const vga_adapter& vga) {
    return {vga.plane(0).data(), vga.plane(1).data(), vga.plane(2).data(), vga.plane(3).data()};
}

plane_pointers screen_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes) {
    const std::uint8_t* first = planes.data();
    return {first, first + screen_plane_bytes, first + 2 * screen_plane_bytes, first + 3 * screen_plane_bytes};
}

void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
    switch (chosen_vector_path()) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    case vector_path::avx2: expand_avx2(planes, first, count, out); return;
#endif
#if defined(__SSE2__)
    case vector_path::sse2: expand_sse2(planes, first, count, out); return;
#endif
    default: expand_portable(planes, first, count, out); return;
    }
}

rgb_palette palette_rgb(const vga_adapter& vga) {
    rgb_palette palette{};
    for (int i = 0; i < palette_registers; ++i) palette[static_cast<std::size_t>(i)] = vga.index_rgb(i);
    return palette;
}

void scan_out_indices(const vga_adapter& vga, std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(vga), 0, screen_plane_bytes, out.data());
}

void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out) {
    expand_groups(screen_planes(planes), 0, screen_plane_bytes, out.data());
}

}  // namespace ifsdrift::pc
