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

}  // namespace

void plot_attractor(pc::machine& pc, std::span<const std::uint8_t, rand_table_entries> rand_table,
                    const video_buffers& buffers, affine_map map0, affine_map map1, affine_map map2) {
    const affine_map maps[3] = {map0, map1, map2};
    std::uint8_t* const bit0 = buffers[0];
    std::uint8_t* const bit1 = buffers[1];
    std::uint8_t* const bit2 = buffers[2];
    std::int32_t x = 400;
    std::int32_t y = 400;
    int budget = point_budget;
    for (int step = 0; step < steps_per_frame; ++step) {
        const std::uint8_t choice = rand_table[step];
        const affine_map& m = maps[choice == 1 ? 1 : (choice == 2 ? 2 : 0)];
        const std::int32_t next_x = apply(m.a, x, m.b, y, m.e);
        const std::int32_t next_y = apply(m.c, x, m.d, y, m.f);
        x = next_x;
        y = next_y;
        if (x <= -320 || x >= 320 || y <= -240 || y >= 240) continue;
        if (--budget == 0) break;
        const int column = x + 320;
        const int row = y + 240;
        const int offset = row * 80 + column / 8;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (column % 8));
        // Saturating increment of the bit-sliced count: a carry ripples up
        // through the planes unless all three bits are set already.
        const bool b0 = bit0[offset] & mask;
        const bool b1 = bit1[offset] & mask;
        const bool b2 = bit2[offset] & mask;
        if (b0 && b1 && b2) continue;
        bit0[offset] ^= mask;
        if (b0) {
            bit1[offset] ^= mask;
            if (b1) bit2[offset] ^= mask;
        }
    }
    display_upload(pc, 2, std::span<const std::uint8_t, video_buffer_bytes>(bit2, video_buffer_bytes));
    display_upload(pc, 1, std::span<const std::uint8_t, video_buffer_bytes>(bit1, video_buffer_bytes));
    display_upload(pc, 0, std::span<const std::uint8_t, video_buffer_bytes>(bit0, video_buffer_bytes));
    std::memset(bit0, 0, video_buffer_bytes);
    std::memset(bit1, 0, video_buffer_bytes);
    std::memset(bit2, 0, video_buffer_bytes);
}

}  // namespace ifsdrift
