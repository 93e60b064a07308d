// The screen's CRC is taken a few rows of indices at a time: it must equal
// the CRC of the indices that scan-out gives for the whole screen, on every
// kind of screen and every scan-out route; and the CRC itself is the same
// with the library and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/formats/crc32.hpp"
#include "hosts/common/formats/screen_crc.hpp"
#include "machine/host_cpu.hpp"
#include "machine/scan_out.hpp"

namespace {

namespace pc = ifsdrift::pc;
namespace formats = ifsdrift::formats;

using planes_bytes = std::vector<std::uint8_t>;  // plane 0 first

pc::plane_pointers pointers(const planes_bytes& planes) {
    return pc::screen_planes(std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>(planes.data(), planes.size()));
}

// The plain way: each pixel's four bits read one by one (plane p's bit
// 0x80 >> column % 8 is bit p of the index), then the CRC of the indices.
std::vector<std::uint8_t> model_indices(const planes_bytes& planes) {
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) {
        for (std::size_t p = 0; p < pc::plane_count; ++p) {
            const int bit = planes[p * pc::screen_plane_bytes + pixel / 8] >> (7 - pixel % 8) & 1;
            indices[pixel] = static_cast<std::uint8_t>(indices[pixel] | bit << p);
        }
    }
    return indices;
}

std::uint32_t model_crc(const std::vector<std::uint8_t>& indices) {
    return formats::portable_crc32_update(0, indices.data(), indices.size());
}

// The page's CRC, which it takes without the library, against the
// library's: every length around a word's and a screen's, from any start
// value and any alignment.
TEST(crc32, the_portable_table_gives_the_library_crc) {
    std::vector<std::uint8_t> bytes(pc::screen_pixels + 64);
    std::mt19937 random(3);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{33},
                                       std::size_t{4096}, std::size_t{pc::screen_pixels}}) {
            for (const std::uint32_t crc : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
                EXPECT_EQ(formats::portable_crc32_update(crc, bytes.data() + offset, size),
                          formats::crc32_update(crc, bytes.data() + offset, size))
                    << size << " bytes at " << offset << " after " << crc;
            }
        }
    }
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(formats::portable_crc32_update(0, check, sizeof check), 0xCBF43926u);  // the CRC-32 check value
}

// Screens that catch a route going wrong: a pixel's place (the first, the
// last, either side of a block of rows scanned out at once), each plane and
// each bit of a byte on its own, plane 3 (which the program never draws in),
// runs of background between drawn groups, and random screens of every density.
std::vector<std::pair<std::string, planes_bytes>> test_screens() {
    std::vector<std::pair<std::string, planes_bytes>> screens;
    auto blank = [] { return planes_bytes(pc::screen_plane_bytes * pc::plane_count, 0); };
    auto add = [&](std::string name, planes_bytes planes) { screens.emplace_back(std::move(name), std::move(planes)); };
    add("blank", blank());
    add("every plane all ones", planes_bytes(pc::screen_plane_bytes * pc::plane_count, 0xFF));
    for (int p = 0; p < pc::plane_count; ++p) {
        planes_bytes planes = blank();
        std::fill_n(planes.begin() + p * pc::screen_plane_bytes, pc::screen_plane_bytes, 0xFF);
        add("plane " + std::to_string(p) + " all ones", std::move(planes));
    }
    const std::size_t last = pc::screen_plane_bytes - 1;
    for (const std::size_t byte : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{63 * 8 + 7}, std::size_t{64 * 8}, std::size_t{16 * 80 - 1}, std::size_t{16 * 80},
                                   std::size_t{12345}, last}) {
        for (int p = 0; p < pc::plane_count; ++p) {
            for (const int bit : {7, 4, 0}) {
                planes_bytes planes = blank();
                planes[p * pc::screen_plane_bytes + byte] = static_cast<std::uint8_t>(1 << bit);
                add("one pixel: byte " + std::to_string(byte) + " plane " + std::to_string(p) + " bit " + std::to_string(bit),
                    std::move(planes));
            }
        }
    }
    {
        planes_bytes planes = blank();  // every other group of sixteen bytes drawn, in planes 0 to 2
        for (std::size_t byte = 0; byte < pc::screen_plane_bytes; byte += 16) {
            for (int p = 0; p < 3; ++p) planes[p * pc::screen_plane_bytes + byte + 3] = static_cast<std::uint8_t>(0x5A + p);
        }
        add("every other group of sixteen", std::move(planes));
    }
    std::mt19937 random(7);
    for (const double density : {0.0005, 0.01, 0.2, 0.5, 1.0}) {
        for (const int planes_drawn : {3, 4}) {
            planes_bytes planes = blank();
            std::bernoulli_distribution set(density);
            for (std::size_t i = 0; i < pc::screen_plane_bytes * planes_drawn; ++i) {
                if (set(random)) planes[i] = static_cast<std::uint8_t>(random() | 1);
            }
            add("random, density " + std::to_string(density) + ", " + std::to_string(planes_drawn) + " planes", std::move(planes));
        }
    }
    return screens;
}

// Every route that this build and processor can take: the portable one, and
// the vector ones (which also change how the CRC is summed).
class screen_crc_routes : public ::testing::TestWithParam<pc::vector_path> {
protected:
    void SetUp() override {
        if (!pc::can_run(GetParam())) GTEST_SKIP() << "this processor cannot run " << pc::vector_path_name(GetParam());
        pc::force_vector_path(GetParam());
    }
    void TearDown() override { pc::force_vector_path(std::nullopt); }
};

TEST_P(screen_crc_routes, the_screen_crc_equals_the_crc_of_the_scanned_out_indices) {
    for (const auto& [name, planes] : test_screens()) {
        const std::vector<std::uint8_t> expected_indices = model_indices(planes);
        const std::uint32_t expected = model_crc(expected_indices);
        EXPECT_EQ(formats::screen_crc32(pointers(planes)), expected) << name;
        std::vector<std::uint8_t> indices(pc::screen_pixels);
        pc::planes_to_indices(std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>(planes.data(), planes.size()),
                              std::span<std::uint8_t, pc::screen_pixels>(indices.data(), indices.size()));
        EXPECT_TRUE(indices == expected_indices) << name << ": the scan-out differs from the plain model";
        EXPECT_EQ(formats::screen_crc32(std::span<const std::uint8_t, pc::screen_pixels>(indices.data(), indices.size())), expected)
            << name << ", from its indices";
    }
}

INSTANTIATE_TEST_SUITE_P(paths, screen_crc_routes,
                         ::testing::Values(pc::vector_path::portable, pc::vector_path::sse2, pc::vector_path::avx2),
                         [](const auto& info) { return std::string(pc::vector_path_name(info.param)); });

}  // namespace
