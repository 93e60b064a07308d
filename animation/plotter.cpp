#include "animation/plotter.hpp"

#include <algorithm>

#include "animation/plane_gathering.hpp"
#include "display/display.hpp"

namespace ifsdrift {
namespace {

// A frame walks the whole table at most: one entry a step.
static_assert(rand_table_entries == steps_per_frame);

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
// with no test. Then y * 640, one count up to 7, and how many steps a round
// takes (below). x86 has a path of its own here and everything else (the
// page's WebAssembly) the portable one; each choice is kept for the gain
// measured against the other path's way (BENCHMARKS.md, "What was tried"):
// bench/10-core.sh's chaos game against the bare recurrence natively,
// bench/45-web-instructions.sh's instructions a frame for the page.
#if defined(__x86_64__) || defined(__i386__)
// Six arrays, each coefficient one load with its address scaled from the
// entry: 3 to 6 % a step faster than the portable path's layout.
struct step_constants {
    std::array<std::int32_t, 256> a, b, c, d, e, f;

    void set(std::size_t entry, const affine_map& m) {
        a[entry] = m.a;
        b[entry] = m.b;
        c[entry] = m.c;
        d[entry] = m.d;
        e[entry] = m.e;
        f[entry] = m.f;
    }
    affine_map operator[](std::uint8_t entry) const { return {a[entry], b[entry], c[entry], d[entry], e[entry], f[entry]}; }
};

// One multiply, where GCC makes a lea and a shift: up to 5 % a step (seeds
// 246 and 136), nothing measurable on the others.
std::uint32_t times_640(std::uint32_t y) {
    std::uint32_t product;
    asm("imull $640, %1, %0" : "=r"(product) : "r"(y) : "cc");
    return product;
}

// A compare that sets the carry below 7 and an add of the carry, both on
// memory: 10 to 15 % a step against GCC's load, compare, set, add and store
// of count + (count < 7), and 5 to 10 % against its load, compare, add with
// carry and store of the same through __builtin_sub_overflow.
void count_up(std::uint8_t& count) { asm("cmpb $7, %0\n\tadcb $0, %0" : "+m"(count) : : "cc"); }

// Four steps a round, which store their four counts after them, so that the
// steps' loads do not wait behind the stores.
constexpr std::size_t round = 4;
#else
// An entry's six together, 32 bytes apart: WebAssembly's addresses are not
// scaled, so one address and six constant offsets. Six arrays keep six
// addresses live (and spilled) in the step: 6 % more instructions a frame.
struct step_constants {
    struct alignas(32) entry_map {
        affine_map map;
    };
    std::array<entry_map, 256> maps;

    void set(std::size_t entry, const affine_map& m) { maps[entry].map = m; }
    const affine_map& operator[](std::uint8_t entry) const { return maps[entry].map; }
};

std::uint32_t times_640(std::uint32_t y) { return y * 640u; }

// A look-up of the next count, which takes no register for a compare's result.
void count_up(std::uint8_t& count) {
    static constexpr std::uint8_t next[8] = {1, 2, 3, 4, 5, 6, 7, 7};
    count = next[count];
}

// One step a round: four would hold more values than there are registers,
// 4 % more instructions a frame.
constexpr std::size_t round = 1;
#endif

void fill_step_constants(step_constants& k, const std::array<affine_map, 3>& maps) {
    for (std::size_t entry = 0; entry < 256; ++entry) k.set(entry, maps[entry == 1 || entry == 2 ? entry : 0]);
}

// What a checked step returns at the point that exhausts the budget: no
// pixel's index.
constexpr std::uint32_t exhausted = ~std::uint32_t{0};

}  // namespace

// The program's routine: from (400, 400), each step applies the map that the
// next table entry chooses; a point inside the window (columns and rows from
// 1 on) counts toward the budget and adds one to its pixel's count, up to 7;
// the frame ends at the 18,000th such point or at the table's end.
//
// How it is done is ours: no step branches but on the budget, and only where
// the budget could run out. The map is chosen by indexing (the entries are
// random), an invisible point is counted at index 0 (points enter and leave
// the window too often for a branch on it to be well predicted), and the
// counts are a byte a pixel, gathered into the buffers at the end
// (animation/plane_gathering).
void plot_points(std::span<const std::uint8_t, rand_table_entries> rand_table, const video_buffers& buffers,
                 const std::array<affine_map, 3>& maps) {
    step_constants k;
    fill_step_constants(k, maps);
    pixel_counts& counts = thread_pixel_counts();
    std::uint8_t* const count = counts.count.data();
    std::int32_t x = 400;
    std::int32_t y = 400;
    std::uint32_t budget = point_budget;
    // One step: the index of the point's count (0 for an invisible point),
    // or `exhausted` at the point that exhausts the budget, which only a
    // checked step can reach.
    const auto step = [&]<bool checked>(std::uint8_t entry) -> std::uint32_t {
        const affine_map& m = k[entry];
        const std::int32_t next_x = apply(m.a, x, m.b, y, m.e);
        const std::int32_t next_y = apply(m.c, x, m.d, y, m.f);
        x = next_x;
        y = next_y;
        // Column = x + 320 and row = y + 240; visible for columns 1 ... 639
        // and rows 1 ... 479. Both differences are negative (in 64 bits,
        // where they cannot wrap) exactly when the point is visible; the sign
        // of their AND is then a mask of all ones, which budgets the point
        // and picks its count. Pixel 0, in row 0, is never lit: its count is
        // dropped at the end of the frame.
        const std::uint32_t column = static_cast<std::uint32_t>(x) + 320u;
        const std::uint32_t row = static_cast<std::uint32_t>(y) + 240u;
        const std::int64_t inside = (std::int64_t{column - 1u} - 639) & (std::int64_t{row - 1u} - 479);
        const auto visible = static_cast<std::uint32_t>(inside >> 63);
        budget += visible;
        if constexpr (checked) {
            if (budget == 0) return exhausted;
        }
        // row * 640 + column, with the offsets folded into one constant.
        const std::uint32_t pixel = times_640(static_cast<std::uint32_t>(y)) + static_cast<std::uint32_t>(x) +
                                    (240u * 640u + 320u);
        return pixel & visible;
    };
    // The budget is tested only where it could run out: a run of fewer
    // steps than the budget left cannot exhaust it, so it goes untested, in
    // rounds; the steps beyond are tested one by one.
    std::size_t s = 0;
    while (s < rand_table_entries) {
        const std::size_t untested = std::min<std::size_t>(budget - 1, rand_table_entries - s) / round * round;
        if (untested == 0) {
            const std::uint32_t index = step.template operator()<true>(rand_table[s++]);
            if (index == exhausted) break;
            count_up(count[index]);
            continue;
        }
#if !defined(__x86_64__) && !defined(__i386__)
        // Sixteen rounds a pass, so that the loop's own test and the page's
        // stack check come once in sixteen steps: 9 % fewer instructions a
        // page frame than the compiler's two rounds, 1 to 2 % fewer than eight.
#pragma GCC unroll 16
#endif
        for (const std::size_t end = s + untested; s < end; s += round) {
            std::array<std::uint32_t, round> index;
            for (std::size_t i = 0; i < round; ++i) index[i] = step.template operator()<false>(rand_table[s + i]);
            for (const std::uint32_t i : index) count_up(count[i]);
        }
    }
    gather_planes(counts, buffers);
}

void plot_attractor(pc::machine& pc, std::span<const std::uint8_t, rand_table_entries> rand_table,
                    const video_buffers& buffers, affine_map map0, affine_map map1, affine_map map2) {
    plot_points(rand_table, buffers, {map0, map1, map2});
    using plane = std::span<const std::uint8_t, pc::screen_plane_bytes>;
    display_upload(pc, 2, plane(buffers[2], pc::screen_plane_bytes));
    display_upload(pc, 1, plane(buffers[1], pc::screen_plane_bytes));
    display_upload(pc, 0, plane(buffers[0], pc::screen_plane_bytes));
    clear_gathered(thread_pixel_counts(), buffers);
}

}  // namespace ifsdrift
