/*
 * Walks the table one step at a time in 64-bit integers, cutting results back to 32 bits where the
 * plotter's arithmetic wraps, and tests each point with plain branches. The counts are turned into
 * planes only after the walk.
 */
#include "animation/reference_plotter.hpp"

#include <vector>

#include "animation/plotter.hpp"

namespace ifsdrift::reference {

std::array<plane, 3> plot_frame(std::span<const std::uint8_t, rand_table_entries> table,
                                const std::array<affine_map, 3>& maps) {
    std::vector<int> count(pc::screen_pixels, 0);
    std::int64_t x = 400, y = 400;
    int budget = point_budget;
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    // Division truncates toward zero, so a negative remainder needs one less: -1 / 4096 is 0 with
    // remainder -1, giving -1.
    auto floor_shift = [](std::int32_t v) {  // floor(v / 4096), as an arithmetic shift gives it
        const std::int64_t q = v / 4096;
        return (v % 4096 < 0) ? q - 1 : q;
    };
    for (int step = 0; step < steps_per_frame; ++step) {
        const std::uint8_t entry = table[step];
        const affine_map& m = maps[entry == 1 || entry == 2 ? entry : 0];
        const std::int32_t sx = wrap(std::int64_t{m.a} * x + std::int64_t{m.b} * y);
        const std::int32_t sy = wrap(std::int64_t{m.c} * x + std::int64_t{m.d} * y);
        const std::int64_t nx = wrap(floor_shift(sx) + m.e);
        const std::int64_t ny = wrap(floor_shift(sy) + m.f);
        x = nx;
        y = ny;
        if (!(-320 < x && x < 320 && -240 < y && y < 240)) continue;
        // Tested before the count is raised, so the point that uses up the budget is not counted:
        // at most 17,999 are.
        if (--budget == 0) break;
        int& c = count[static_cast<std::size_t>((y + 240) * pc::screen_width + (x + 320))];
        if (c < 7) ++c;
    }
    std::array<plane, 3> planes{};
    for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) {
        for (int bit = 0; bit < 3; ++bit) {
            // The leftmost pixel is the high bit: pixel 10 is 0x20 in byte 1.
            if (count[pixel] & (1 << bit)) planes[bit][pixel / 8] |= static_cast<std::uint8_t>(0x80 >> (pixel % 8));
        }
    }
    return planes;
}

}  // namespace ifsdrift::reference
