// A frame's counts into the three video buffers, on every path the processor
// can run: each bit of each count lands at its pixel's bit in its buffer, the
// counts are left zero, and the clear leaves the buffers zero again.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "animation/plane_gathering.hpp"
#include "machine/host_cpu.hpp"

namespace ifsdrift {
namespace {

class gathering_on_each_path : public ::testing::TestWithParam<pc::vector_path> {
protected:
    void SetUp() override {
        if (!pc::can_run(GetParam())) GTEST_SKIP() << "this processor cannot run the path";
        pc::force_vector_path(GetParam());
        for (auto& b : buffer) b.assign(pc::screen_plane_bytes, 0);
    }
    void TearDown() override { pc::force_vector_path(std::nullopt); }

    video_buffers buffers() { return {buffer[0].data(), buffer[1].data(), buffer[2].data()}; }

    std::array<std::vector<std::uint8_t>, 3> buffer;
};

// Pixel p's bit of buffer k, as the planes hold it: bit 7 is the leftmost.
int bit_of(const std::vector<std::uint8_t>& buffer, std::size_t pixel) {
    return (buffer[pixel / 8] >> (7 - pixel % 8)) & 1;
}

// The counts of a screen, each pixel 0 ... 7.
using screen_counts = std::vector<std::uint8_t>;

// Every count 0 ... 7 at every place of a group, then random counts over a
// few lines and a lone point in the last group of the screen; the rest of
// the screen has no point and must stay zero.
screen_counts mixed_screen() {
    screen_counts counts(pc::screen_pixels, 0);
    for (std::size_t pixel = 8; pixel < 8 + 8 * 8 * 8; ++pixel) counts[pixel] = static_cast<std::uint8_t>((pixel / 8 + pixel) % 8);
    std::mt19937 random(21);
    for (std::size_t pixel = 640 * 200; pixel < 640 * 200 + 3 * pixels_per_line; ++pixel) counts[pixel] = random() % 8;
    counts[pc::screen_pixels - 1] = 5;
    return counts;
}

// Points in a few lines, none in the first or the last ones.
screen_counts lines_inside() {
    screen_counts counts(pc::screen_pixels, 0);
    for (std::size_t pixel = 640 * 100 + 3; pixel < 640 * 300; pixel += 997) counts[pixel] = 7;
    return counts;
}

screen_counts every_pixel() {
    screen_counts counts(pc::screen_pixels);
    for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) counts[pixel] = static_cast<std::uint8_t>(1 + pixel % 7);
    return counts;
}

TEST_P(gathering_on_each_path, every_count_lands_bit_by_bit_and_is_cleared) {
    const struct {
        const char* name;
        screen_counts expected;
    } screens[] = {
        {"mixed", mixed_screen()},
        {"no point", screen_counts(pc::screen_pixels, 0)},
        {"lines inside", lines_inside()},
        {"every pixel", every_pixel()},
    };
    pixel_counts& counts = thread_pixel_counts();
    for (const auto& [name, expected_counts] : screens) {
        SCOPED_TRACE(name);
        screen_counts expected = expected_counts;
        std::copy(expected.begin(), expected.end(), counts.count.begin());
        counts.count[0] = 3;  // where invisible points are counted: dropped
        expected[0] = 0;

        gather_planes(counts, buffers());

        int wrong = 0;
        for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (bit_of(buffer[k], pixel) != ((expected[pixel] >> k) & 1) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << pixel << " count " << int{expected[pixel]} << " buffer " << k;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(std::count(counts.count.begin(), counts.count.end(), 0), static_cast<long>(pc::screen_pixels));
        // The clear's list: every line with a point, none without.
        std::size_t lines_with_points = 0;
        for (std::size_t line = 0; line < line_count; ++line) {
            const auto first = expected.begin() + static_cast<long>(line * pixels_per_line);
            lines_with_points += std::any_of(first, first + pixels_per_line, [](std::uint8_t c) { return c != 0; });
        }
        EXPECT_EQ(counts.written_lines, lines_with_points);

        clear_gathered(counts, buffers());
        for (const auto& b : buffer) EXPECT_EQ(std::count(b.begin(), b.end(), 0), static_cast<long>(b.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(plane_gathering, gathering_on_each_path,
                         ::testing::Values(pc::vector_path::portable, pc::vector_path::sse2, pc::vector_path::avx2),
                         [](const auto& info) { return std::string(pc::vector_path_name(info.param)); });

}  // namespace
}  // namespace ifsdrift
