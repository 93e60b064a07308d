// The desktop host's screen: where the 640 x 480 screen goes on a display,
// and how the window is painted from the planes.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>
#include <random>
#include <vector>

#include "display/display.hpp"
#include "hosts/desktop/screen_layout.hpp"
#include "hosts/desktop/screen_painter.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::desktop {
namespace {

TEST(fit_screen, takes_the_largest_whole_scale_centred) {
    const struct {
        int width, height;
        screen_rect expected;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1400, 1000, {60, 20, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}},
        {2560, 1440, {320, 0, 1920, 1440}},
        {3840, 2160, {640, 120, 2560, 1920}},
        {1279, 959, {319, 239, 640, 480}},
        // Smaller than the screen: shrunk to fit, still 4:3.
        {320, 480, {0, 120, 320, 240}},
        {640, 240, {160, 0, 320, 240}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_screen(c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
}

TEST(default_window_scale, leaves_room_for_the_window_frame) {
    EXPECT_EQ(default_window_scale(1920, 1050), 2);
    EXPECT_EQ(default_window_scale(1366, 738), 1);
    EXPECT_EQ(default_window_scale(1280, 1000), 1);  // 960 lines and a title bar do not fit in 1000
    EXPECT_EQ(default_window_scale(2560, 1410), 2);
    EXPECT_EQ(default_window_scale(3840, 2130), 4);
    EXPECT_EQ(default_window_scale(320, 200), 1);
}

// The window on a desktop: with the frame known, the window and its frame
// fit the work area (at the scale asked for, or less); without it, as
// default_window_scale chooses and the scale asked for as it is.
TEST(place_window, fits_the_window_and_its_frame_where_the_frame_is_known) {
    const frame_extents openbox{1, 1, 20, 5};
    const frame_extents thick{8, 8, 40, 8};
    const struct {
        const char* name;
        screen_rect usable;
        std::optional<frame_extents> frame;
        int asked;
        window_placement expected;
    } cases[] = {
        {"1280x1024: 1282 wide at scale 2", {0, 0, 1280, 1024}, openbox, 0, {1, 319, 259}},
        {"1920x1080: the scale asked for shrinks", {0, 0, 1920, 1080}, openbox, 3, {2, 319, 47}},
        {"1920x1080: a smaller scale asked for stands", {0, 0, 1920, 1080}, openbox, 1, {1, 639, 287}},
        {"1400x1000 holds scale 2 and its frame", {0, 0, 1400, 1000}, openbox, 0, {2, 59, 7}},
        {"exactly the frame's size", {0, 0, 1282, 985}, openbox, 0, {2, 0, 0}},
        {"a pixel short in height", {0, 0, 1282, 984}, openbox, 0, {1, 320, 239}},
        {"a panel: the work area starts lower", {0, 32, 1920, 1048}, openbox, 0, {2, 319, 63}},
        {"a second monitor to the right", {1920, 0, 2560, 1440}, thick, 0, {2, 2552, 216}},
        {"3840x2160 with a thick frame", {0, 0, 3840, 2160}, thick, 0, {4, 632, 96}},
        {"smaller than scale 1: top left, never above", {0, 24, 600, 400}, openbox, 0, {1, 0, 24}},
        {"smaller than scale 1, asked for 2", {0, 0, 600, 400}, openbox, 2, {1, 0, 0}},
        // No window manager that tells: room for a 64-pixel title bar in height only.
        {"unknown frame: 1280x1024 as before", {0, 0, 1280, 1024}, std::nullopt, 0, {2, 0, 32}},
        {"unknown frame: the scale asked for stands", {0, 0, 1920, 1080}, std::nullopt, 3, {3, 0, 0}},
        {"unknown frame: 1920x1050", {0, 30, 1920, 1050}, std::nullopt, 0, {2, 320, 75}},
        // Sides no frame has, as a window manager may set them: taken as unknown.
        {"negative sides", {0, 0, 1280, 1024}, frame_extents{-100000, -100000, -100000, -100000}, 0, {2, 0, 32}},
        {"one side the least int", {0, 0, 1280, 1024}, frame_extents{INT_MIN, 1, 20, 5}, 0, {2, 0, 32}},
        {"one side the largest int", {0, 0, 1920, 1080}, frame_extents{1, 1, INT_MAX, 5}, 3, {3, 0, 0}},
        {"a side wider than any frame", {0, 0, 1920, 1050}, frame_extents{1, 1, max_frame_side_pixels + 1, 5}, 0,
         {2, 320, 45}},
        {"the widest side a frame may have", {0, 0, 3840, 2160}, frame_extents{0, 0, max_frame_side_pixels, 0}, 0,
         {2, 1280, 88}},
    };
    for (const auto& c : cases) {
        const window_placement placed = place_window(c.usable, c.frame, c.asked);
        EXPECT_EQ(placed.scale, c.expected.scale) << c.name;
        EXPECT_EQ(placed.x, c.expected.x) << c.name;
        EXPECT_EQ(placed.y, c.expected.y) << c.name;
    }
}

// A window of any size (as the user left it) put back on the desktop: its
// frame centred, or at the top left when larger.
TEST(centre_window, centres_the_window_with_its_frame) {
    const frame_extents openbox{1, 1, 20, 5};
    EXPECT_EQ(centre_window({0, 0, 1282, 985}, openbox, 1280, 960), (screen_rect{0, 0, 1280, 960}));
    EXPECT_EQ(centre_window({0, 0, 1282, 985}, std::nullopt, 1280, 960), (screen_rect{1, 12, 1280, 960}));
    EXPECT_EQ(centre_window({100, 30, 1000, 700}, openbox, 701, 333), (screen_rect{248, 201, 701, 333}));
    EXPECT_EQ(centre_window({0, 30, 800, 600}, openbox, 1000, 700), (screen_rect{0, 30, 1000, 700}));
    // Sides no frame has count as none.
    EXPECT_EQ(centre_window({0, 0, 1282, 985}, frame_extents{INT_MIN, INT_MIN, 0, 0}, 1280, 960),
              (screen_rect{1, 12, 1280, 960}));
    EXPECT_EQ(centre_window({0, 0, 1282, 985}, frame_extents{0, 0, INT_MAX, INT_MAX}, 1280, 960),
              (screen_rect{1, 12, 1280, 960}));
}

// A machine in the program's display mode with its palette, whose planes a
// test fills at random.
class painted_screen : public ::testing::Test {
protected:
    void SetUp() override {
        display_open(pc);
        display_set_palette(pc);
        for (int i = 0; i < pc::palette_registers; ++i) {
            const auto rgb = pc.vga.index_rgb(i);
            colours[i] = 0xFF000000u | std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
        }
    }

    // Random bytes in the three planes the program uses, sparse as the attractor is.
    void fill_planes(unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> plane(pc::screen_plane_bytes);
        for (int p = 0; p < 3; ++p) {
            for (std::uint8_t& byte : plane) byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : 0;
            display_upload(pc, p, std::span<const std::uint8_t, pc::screen_plane_bytes>(plane.data(), pc::screen_plane_bytes));
        }
    }

    // The screen as the adapter scans it out, in the same 32-bit colours.
    std::vector<std::uint32_t> expected_screen() const {
        std::vector<std::uint8_t> indices(pc::screen_pixels);
        pc::scan_out_indices(pc.vga, std::span<std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels));
        std::vector<std::uint32_t> screen(pc::screen_pixels);
        for (std::size_t i = 0; i < indices.size(); ++i) screen[i] = colours[indices[i]];
        return screen;
    }

    pc::machine pc;
    screen_colours colours{};
};

TEST_F(painted_screen, a_whole_scale_repeats_every_pixel_into_a_square) {
    fill_planes(1);
    const std::vector<std::uint32_t> screen = expected_screen();
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const int width = 640 * scale + 10;  // a border of 5 on either side
        const int height = 480 * scale + 4;
        std::vector<std::uint32_t> target(static_cast<std::size_t>(width) * height, 0x12345678);
        screen_painter painter;
        ASSERT_TRUE(painter.paint(pc.vga, colours, target.data(), width * 4, fit_screen(width, height)));
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= 5 && x < width - 5 && y >= 2 && y < height - 2;
                const std::uint32_t want =
                    inside ? screen[static_cast<std::size_t>((y - 2) / scale) * 640 + (x - 5) / scale] : 0x12345678;
                wrong += target[static_cast<std::size_t>(y) * width + x] != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(painted_screen, painting_only_what_changed_gives_the_whole_new_frame) {
    screen_painter painter;
    const screen_rect rect{0, 0, 1280, 960};
    std::vector<std::uint32_t> target(rect.width * rect.height);
    fill_planes(2);
    painter.paint(pc.vga, colours, target.data(), rect.width * 4, rect);
    EXPECT_FALSE(painter.paint(pc.vga, colours, target.data(), rect.width * 4, rect)) << "nothing changed";
    for (unsigned frame = 3; frame < 6; ++frame) {
        fill_planes(frame);
        ASSERT_TRUE(painter.paint(pc.vga, colours, target.data(), rect.width * 4, rect));
        std::vector<std::uint32_t> fresh(target.size());
        screen_painter().paint(pc.vga, colours, fresh.data(), rect.width * 4, rect);
        EXPECT_TRUE(target == fresh) << "frame " << frame;
    }
    // New colours repaint everything, changed planes or not.
    screen_colours grey = colours;
    grey[0] = 0xFF808080;
    ASSERT_TRUE(painter.paint(pc.vga, grey, target.data(), rect.width * 4, rect));
    std::vector<std::uint32_t> fresh(target.size());
    screen_painter().paint(pc.vga, grey, fresh.data(), rect.width * 4, rect);
    EXPECT_TRUE(target == fresh);
}

TEST_F(painted_screen, a_surface_smaller_than_the_screen_takes_the_nearest_pixels) {
    fill_planes(7);
    const std::vector<std::uint32_t> screen = expected_screen();
    const screen_rect rect = fit_screen(320, 240);
    std::vector<std::uint32_t> target(320 * 240);
    screen_painter painter;
    painter.paint(pc.vga, colours, target.data(), 320 * 4, rect);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) wrong += target[y * 320 + x] != screen[(y * 2) * 640 + x * 2];
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ifsdrift::desktop
