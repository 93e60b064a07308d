#include "machine/scan_out.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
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

}  // namespace

plane_pointers screen_planes(const vga_adapter& vga) {
    return {vga.plane(0).data(), vga.plane(1).data(), vga.plane(2).data(), vga.plane(3).data()};
}

plane_pointers screen_planes(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes) {
    const std::uint8_t* first = planes.data();
    return {first, first + screen_plane_bytes, first + 2 * screen_plane_bytes, first + 3 * screen_plane_bytes};
}

namespace {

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

#if defined(__x86_64__) || defined(__i386__)
// Four groups (32 pixels) a vector with AVX2's byte shuffle: 14 us a screen
// against the table's 45 us. What it wins is the trace's: on two cores a
// traced run took 1.6 to 2.0 times an untraced one with the table alone
// (the screen is scanned out for its CRC every frame), 1.1 to 1.3 with this
// (BENCHMARKS.md). An SSE2 path was slower than the table.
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

}  // namespace

void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (chosen_vector_path() == vector_path::avx2) return expand_avx2(planes, first, count, out);
#endif
    expand_portable(planes, first, count, out);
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
