// The chaos game plotter: counting, the window, the point budget, the
// upload and the cleared buffers, seen on the emulated screen.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/plotter.hpp"
#include "machine/scan_out.hpp"
#include "display/display.hpp"

using namespace ifsdrift;

namespace {

// A displayed frame from a table and three maps.
class plotter : public ::testing::Test {
protected:
    void SetUp() override {
        display_open(*machine);
        display_set_palette(*machine);
        for (auto& b : buffer) b.assign(pc::screen_plane_bytes, 0);
        table.assign(rand_table_entries, 0);
    }

    void plot(affine_map map0, affine_map map1 = {}, affine_map map2 = {}) {
        const video_buffers buffers = {buffer[0].data(), buffer[1].data(), buffer[2].data()};
        plot_attractor(*machine, std::span<const std::uint8_t, rand_table_entries>(table.data(), table.size()), buffers,
                       map0, map1, map2);
        screen.assign(pc::screen_pixels, 0xEE);
        pc::scan_out_indices(machine->vga, std::span<std::uint8_t, pc::screen_pixels>(screen.data(), screen.size()));
    }

    int pixel(int column, int row) const { return screen[static_cast<std::size_t>(row) * 640 + column]; }
    int lit_pixels() const {
        return static_cast<int>(std::count_if(screen.begin(), screen.end(), [](std::uint8_t v) { return v != 0; }));
    }

    std::unique_ptr<pc::machine> machine = std::make_unique<pc::machine>();
    std::array<std::vector<std::uint8_t>, 3> buffer;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> screen;
};

// Sends every point to (x, y).
affine_map to_point(int x, int y) { return {0, 0, 0, 0, x, y}; }

}  // namespace

TEST_F(plotter, a_point_hit_over_and_over_saturates_at_7) {
    plot(to_point(5, 7));
    EXPECT_EQ(pixel(325, 247), 7);
    EXPECT_EQ(lit_pixels(), 1);
}

TEST_F(plotter, the_window_excludes_its_edges) {
    struct row { int x, y; bool visible; };
    const row rows[] = {
        {-320, 0, false}, {320, 0, false}, {0, -240, false}, {0, 240, false},
        {-319, -239, true},  // column 1, row 1: the first that can be lit
        {319, 239, true},    // column 639, row 479: the buffers' last byte
        {400, 400, false},
    };
    for (const row& r : rows) {
        SetUp();
        plot(to_point(r.x, r.y));
        if (r.visible) {
            EXPECT_EQ(pixel(r.x + 320, r.y + 240), 7) << r.x << "," << r.y;
            EXPECT_EQ(lit_pixels(), 1) << r.x << "," << r.y;
        } else {
            EXPECT_EQ(lit_pixels(), 0) << r.x << "," << r.y;
        }
    }
}

TEST_F(plotter, counts_up_to_7_by_hits) {
    // Map 1 lands on a pixel that map 0 leaves at once: the table decides how
    // often each of eight pixels is hit.
    for (int hits = 1; hits <= 8; ++hits) {
        SetUp();
        for (int i = 0; i < hits; ++i) table[i] = 1;
        plot(to_point(-400, 0), to_point(hits * 10, 0));
        EXPECT_EQ(pixel(320 + hits * 10, 240), std::min(hits, 7)) << hits << " hits";
        EXPECT_EQ(lit_pixels(), 1);
    }
}

TEST_F(plotter, the_shift_floors_negative_sums) {
    // From (400, 400): x' = (-y >> 12) + 10, y' = 5. (-5) >> 12 is -1, so the
    // orbit settles on (9, 5); truncation would give (10, 5).
    plot({0, -1, 0, 0, 10, 5});
    EXPECT_EQ(pixel(329, 245), 7);
    EXPECT_EQ(pixel(330, 245), 0);
}

TEST_F(plotter, table_entries_other_than_1_and_2_choose_map_0) {
    for (std::uint8_t entry : {0, 3, 7, 255}) {
        SetUp();
        std::fill(table.begin(), table.end(), entry);
        plot(to_point(1, 1), to_point(2, 2), to_point(3, 3));
        EXPECT_EQ(pixel(321, 241), 7) << int{entry};
        EXPECT_EQ(lit_pixels(), 1) << int{entry};
    }
}

TEST_F(plotter, stops_at_the_18000th_visible_point) {
    // Map 2 starts a row at column 1, map 0 steps right, map 1 starts the next
    // row: each row lights 639 pixels once, in order.
    const affine_map right{4096, 0, 0, 4096, 1, 0};
    const affine_map next_row{0, 0, 0, 4096, -319, 1};
    const affine_map first_row = to_point(-319, -239);
    std::size_t i = 0;
    table[i++] = 2;
    while (i < table.size()) {
        for (int c = 0; c < 638 && i < table.size(); ++c) table[i++] = 0;
        if (i < table.size()) table[i++] = 1;
    }
    plot(right, next_row, first_row);
    // 17,999 points are plotted: 28 whole rows and 107 pixels of the 29th.
    EXPECT_EQ(lit_pixels(), 17999);
    EXPECT_EQ(pixel(1, 28), 1);
    EXPECT_EQ(pixel(639, 28), 1);
    EXPECT_EQ(pixel(107, 29), 1);
    EXPECT_EQ(pixel(108, 29), 0);
    EXPECT_EQ(pixel(0, 1), 0);
}

TEST_F(plotter, an_orbit_outside_the_window_runs_every_step) {
    // Map 0 moves the point one pixel right, so that after 36,000 steps it has
    // crossed the window; map 1 brings it back into view once, at step 30,000.
    const affine_map right{4096, 0, 0, 4096, 1, 0};
    table[30000] = 1;
    plot(right, to_point(-319, 0));
    // Steps 30,000 ... 35,999 light columns 1 ... 639 of row 240 after the jump.
    EXPECT_EQ(pixel(1, 240), 1);
    EXPECT_EQ(pixel(639, 240), 1);
    EXPECT_EQ(lit_pixels(), 639);
}

TEST_F(plotter, uploads_counts_to_planes_and_clears_the_buffers) {
    plot(to_point(10, 10));
    for (const auto& b : buffer) {
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; })) << "buffers are cleared";
    }
    // Plane 3 is never written: every colour is a count 0 ... 7.
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](std::uint8_t v) { return v < 8; }));
    EXPECT_EQ(machine->vga.sequencer_register(pc::sequencer::map_mask), 0x01) << "plane 0 is uploaded last";
    // The next frame replaces the picture rather than adding to it.
    plot(to_point(-10, -10));
    EXPECT_EQ(pixel(330, 250), 0);
    EXPECT_EQ(pixel(310, 230), 7);
}
