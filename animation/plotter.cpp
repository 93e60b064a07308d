#include "animation/plotter.hpp"

#include <cstring>

#include "display/display.hpp"

namespace ifsdrift {
namespace {

// One coordinate of a map's image in 32-bit two's-complement arithmetic; the
// shift floors, as an arithmetic shift does.
std::int32_t apply(std::int32_t p, std::int32_t x, std::int32_t q, std::int32_t y, std::int32_t shift) {
    const auto sum = static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(x) +
                     static_cast<std::uint32_t>(q) * static_cast<std::uint32_t>(y);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> 12) +
                                     static_cast<std::uint32_t>(shift));
}

// The map for each table entry: 1 for 1, 2 for 2, 0 for anything else. A
// lookup rather than a branch, because the entries are random.
constexpr std::array<std::uint8_t, 256> make_map_choice() {
    std::array<std::uint8_t, 256> choice{};
    choice[1] = 1;
    choice[2] = 2;
    return choice;
}
constexpr auto map_choice = make_map_choice();

// The bit of each of a byte's eight pixels, the leftmost first.
constexpr std::array<std::uint8_t, 8> pixel_bit = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// What a step reads besides the table: the three maps one coefficient at a
// time, so that a step reads each at the chosen map's index, and copies of
// the two lookups, so that all of it is addressed from the stack and the
// loop keeps its registers for the work.
struct step_constants {
    std::array<std::int32_t, 3> a, b, c, d, e, f;
    std::array<std::uint8_t, 256> map_choice;
    std::array<std::uint8_t, 8> pixel_bit;
};

step_constants make_step_constants(const std::array<affine_map, 3>& maps) {
    step_constants k{};
    k.map_choice = map_choice;
    k.pixel_bit = pixel_bit;
    for (std::size_t i = 0; i < 3; ++i) {
        k.a[i] = maps[i].a;
        k.b[i] = maps[i].b;
        k.c[i] = maps[i].c;
        k.d[i] = maps[i].d;
        k.e[i] = maps[i].e;
        k.f[i] = maps[i].f;
    }
    return k;
}

}  // namespace

// Every step does the same work, visible or not, so that the only branches
// are the loop's and the budget's, both predictable. An invisible point
// becomes a no-op read-modify-write of a byte in row 0, which no point ever
// lights; cycling through 64 of those bytes keeps consecutive no-ops from
// waiting on each other's stores.
void plot_points(std::span<const std::uint8_t, rand_table_entries> rand_table, const video_buffers& buffers,
                 const std::array<affine_map, 3>& maps) {
    const step_constants k = make_step_constants(maps);
    std::uint8_t* const bit0 = buffers[0];
    std::uint8_t* const bit1 = buffers[1];
    std::uint8_t* const bit2 = buffers[2];
    std::int32_t x = 400;
    std::int32_t y = 400;
    int budget = point_budget;
    for (const std::uint8_t& entry : rand_table) {
        const std::size_t m = k.map_choice[entry];
        const std::int32_t next_x = apply(k.a[m], x, k.b[m], y, k.e[m]);
        const std::int32_t next_y = apply(k.c[m], x, k.d[m], y, k.f[m]);
        x = next_x;
        y = next_y;
        // Column = x + 320 and row = y + 240; visible for columns 1 ... 639
        // and rows 1 ... 479, tested in unsigned arithmetic, one compare each.
        const std::uint32_t column = static_cast<std::uint32_t>(x) + 320u;
        const std::uint32_t row = static_cast<std::uint32_t>(y) + 240u;
        const bool visible = (column - 1u < 639u) & (row - 1u < 479u);
        budget -= visible;
        if (budget == 0) break;
        // Selected by masking: a conditional here would compile to a branch.
        const std::uint32_t invisible = static_cast<std::uint32_t>(visible) - 1u;  // all ones or zero
        const std::uint32_t pixel = row * 80u + column / 8u;
        const auto scratch = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&entry) % 64u);
        const std::uint32_t offset = pixel ^ ((pixel ^ scratch) & invisible);
        const auto mask = static_cast<std::uint8_t>(k.pixel_bit[column % 8u] & ~invisible);
        // Saturating increment of the bit-sliced count: a carry ripples up
        // through the planes, and none starts where all three bits are set.
        const std::uint8_t p0 = bit0[offset];
        const std::uint8_t p1 = bit1[offset];
        const std::uint8_t p2 = bit2[offset];
        const auto carry0 = static_cast<std::uint8_t>(mask & ~(p0 & p1 & p2));
        const auto carry1 = static_cast<std::uint8_t>(carry0 & p0);
        const auto carry2 = static_cast<std::uint8_t>(carry1 & p1);
        bit0[offset] ^= carry0;
        bit1[offset] ^= carry1;
        bit2[offset] ^= carry2;
    }
}

void plot_attractor(pc::machine& pc, std::span<const std::uint8_t, rand_table_entries> rand_table,
                    const video_buffers& buffers, affine_map map0, affine_map map1, affine_map map2) {
    plot_points(rand_table, buffers, {map0, map1, map2});
    std::uint8_t* const bit0 = buffers[0];
    std::uint8_t* const bit1 = buffers[1];
    std::uint8_t* const bit2 = buffers[2];
    display_upload(pc, 2, std::span<const std::uint8_t, video_buffer_bytes>(bit2, video_buffer_bytes));
    display_upload(pc, 1, std::span<const std::uint8_t, video_buffer_bytes>(bit1, video_buffer_bytes));
    display_upload(pc, 0, std::span<const std::uint8_t, video_buffer_bytes>(bit0, video_buffer_bytes));
    std::memset(bit0, 0, video_buffer_bytes);
    std::memset(bit1, 0, video_buffer_bytes);
    std::memset(bit2, 0, video_buffer_bytes);
}

}  // namespace ifsdrift
