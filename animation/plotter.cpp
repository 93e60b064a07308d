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

// What a step reads besides the table, all of it on the stack: each
// coefficient of the three maps for every possible table entry (map 1 for 1,
// map 2 for 2, map 0 for any other), so that the entry itself indexes them
// with no test, and the bit of each of a byte's eight pixels.
struct step_constants {
    std::array<std::int32_t, 256> a, b, c, d, e, f;
    std::array<std::uint8_t, 8> pixel_bit;
};

void fill_step_constants(step_constants& k, const std::array<affine_map, 3>& maps) {
    for (std::size_t entry = 0; entry < 256; ++entry) {
        const affine_map& m = maps[entry == 1 || entry == 2 ? entry : 0];
        k.a[entry] = m.a;
        k.b[entry] = m.b;
        k.c[entry] = m.c;
        k.d[entry] = m.d;
        k.e[entry] = m.e;
        k.f[entry] = m.f;
    }
    k.pixel_bit = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
}

}  // namespace

// A frame walks the whole table at most: one entry a step.
static_assert(rand_table_entries == steps_per_frame);

// The map is chosen by indexing, not by a branch: the entries are random.
// The visibility test is a branch, but points enter and leave the window in
// runs, so it is well predicted; and the count is incremented without one.
void plot_points(std::span<const std::uint8_t, rand_table_entries> rand_table, const video_buffers& buffers,
                 const std::array<affine_map, 3>& maps) {
    step_constants k;
    fill_step_constants(k, maps);
    std::uint8_t* const bit0 = buffers[0];
    std::uint8_t* const bit1 = buffers[1];
    std::uint8_t* const bit2 = buffers[2];
    std::int32_t x = 400;
    std::int32_t y = 400;
    int budget = point_budget;
    for (const std::uint8_t entry : rand_table) {
        const std::int32_t next_x = apply(k.a[entry], x, k.b[entry], y, k.e[entry]);
        const std::int32_t next_y = apply(k.c[entry], x, k.d[entry], y, k.f[entry]);
        x = next_x;
        y = next_y;
        // Column = x + 320 and row = y + 240; visible for columns 1 ... 639
        // and rows 1 ... 479, tested in unsigned arithmetic, one compare each.
        const std::uint32_t column = static_cast<std::uint32_t>(x) + 320u;
        const std::uint32_t row = static_cast<std::uint32_t>(y) + 240u;
        if (column - 1u >= 639u || row - 1u >= 479u) continue;
        if (--budget == 0) break;
        const std::size_t offset = std::size_t{row} * 80u + column / 8u;
        const std::uint32_t mask = k.pixel_bit[column % 8u];
        // Saturating increment of the bit-sliced count: a carry ripples up
        // through the planes, and none starts where all three bits are set.
        // (Whole words and plain stores give the compiler the shortest code.)
        std::uint8_t* const at0 = bit0 + offset;
        std::uint8_t* const at1 = bit1 + offset;
        std::uint8_t* const at2 = bit2 + offset;
        const std::uint32_t p0 = *at0;
        const std::uint32_t p1 = *at1;
        const std::uint32_t p2 = *at2;
        const std::uint32_t carry0 = mask & ~(p0 & p1 & p2);
        const std::uint32_t carry1 = carry0 & p0;
        *at0 = static_cast<std::uint8_t>(p0 ^ carry0);
        *at1 = static_cast<std::uint8_t>(p1 ^ carry1);
        *at2 = static_cast<std::uint8_t>(p2 ^ (carry1 & p1));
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
