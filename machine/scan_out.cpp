#include "machine/scan_out.hpp"

#include <bit>
#include <cstring>

#include <type_traits>

#include "machine/byte_vectors.hpp"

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

#if defined(IFSDRIFT_BYTE_VECTORS)
// A vector of groups at a time (four natively, two on the page): each
// plane's bytes of the groups spread over the group's eight pixels, tested
// against each pixel's bit. Natively 14 us a screen against the table's
// 45 us. What it wins is the trace's: on two cores a traced run took 1.6 to
// 2.0 times an untraced one with the table alone (the screen is scanned out
// for its CRC every frame), 1.1 to 1.3 with this (BENCHMARKS.md). An SSE2
// path was slower than the table.
IFSDRIFT_VECTOR_CODE void expand_vector(const plane_pointers& planes, std::size_t first, std::size_t count,
                                        std::uint8_t* out) {
    namespace bv = byte_vectors;
    constexpr std::size_t groups = bv::width / 8;
    using group_bytes = std::conditional_t<groups == 4, std::uint32_t, std::uint16_t>;
    using lanes = group_bytes __attribute__((vector_size(bv::width)));
    bv::bytes pixel_bit;
    for (std::size_t i = 0; i < bv::width; ++i) pixel_bit[i] = static_cast<std::uint8_t>(0x80 >> (i % 8));
    // Each plane's bit of an index, in every byte: a vector, since a scalar
    // that is not a constant does not mix with bytes.
    bv::bytes plane_bit[plane_count];
    for (int p = 0; p < plane_count; ++p) {
        for (std::size_t i = 0; i < bv::width; ++i) plane_bit[p][i] = static_cast<std::uint8_t>(1 << p);
    }
    const std::size_t runs = count / groups;
    for (std::size_t r = 0; r < runs; ++r, out += bv::width) {
        const std::size_t group = first + groups * r;
        bv::bytes indices{};
        for (int p = 0; p < plane_count; ++p) {
            group_bytes these;
            std::memcpy(&these, planes[p] + group, groups);
            const bv::bytes v = bv::spread_groups(reinterpret_cast<bv::bytes>(lanes{} + these));
            indices |= reinterpret_cast<bv::bytes>((v & pixel_bit) == pixel_bit) & plane_bit[p];
        }
        bv::store(out, indices);
    }
    if (count % groups != 0) expand_portable(planes, first + groups * runs, count % groups, out);
}
#endif

}  // namespace

void expand_groups(const plane_pointers& planes, std::size_t first, std::size_t count, std::uint8_t* out) {
#if defined(IFSDRIFT_BYTE_VECTORS)
    if (uses_byte_vectors()) return expand_vector(planes, first, count, out);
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
