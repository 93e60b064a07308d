// The screen's CRC goes over zero runs without expanding them: it must equal
// the CRC of the indices that scan-out gives, on every kind of screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hosts/common/recording/crc32.hpp"
#include "hosts/common/recording/screen_crc.hpp"
#include "machine/scan_out.hpp"

namespace {

namespace pc = ifsdrift::pc;
namespace recording = ifsdrift::recording;

using planes_bytes = std::vector<std::uint8_t>;  // plane 0 first

pc::plane_pointers pointers(const planes_bytes& planes) {
    return pc::screen_planes(std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>(planes.data(), planes.size()));
}

// The plain way: the whole screen to indices, then their CRC.
std::uint32_t model_crc(const planes_bytes& planes) {
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    pc::expand_groups(pointers(planes), 0, pc::screen_plane_bytes, indices.data());
    return recording::portable_crc32_update(0, indices.data(), indices.size());
}

TEST(crc32_zeros, equals_the_crc_of_that_many_zero_bytes) {
    const std::vector<std::uint8_t> zeros((std::size_t{3} << 20) + 5, 0);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                    std::size_t{307200}, std::size_t{1} << 19, (std::size_t{1} << 20) + 5, zeros.size()}) {
        for (const std::uint32_t crc : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
            EXPECT_EQ(recording::crc32_zeros(crc, count), recording::portable_crc32_update(crc, zeros.data(), count))
                << count << " zeros after " << crc;
        }
    }
}

TEST(screen_crc32, equals_the_crc_of_the_scanned_out_indices) {
    struct screen_case {
        const char* name;
        double density;   // the share of plane bytes set at random
        int first_byte;   // a byte set in every plane, or -1
    };
    const screen_case cases[] = {
        {"blank", 0.0, -1},           {"first pixel only", 0.0, 0},
        {"last pixel only", 0.0, static_cast<int>(pc::screen_plane_bytes) - 1},
        {"sparse", 0.002, -1},        {"half", 0.5, -1},
        {"full", 1.0, -1},
    };
    std::mt19937 random(7);
    for (const screen_case& c : cases) {
        planes_bytes planes(pc::screen_plane_bytes * pc::plane_count, 0);
        std::bernoulli_distribution set(c.density);
        for (std::size_t i = 0; i < planes.size(); ++i) {
            if (set(random)) planes[i] = static_cast<std::uint8_t>(random() | 1);
        }
        if (c.first_byte >= 0) {
            for (int p = 0; p < pc::plane_count; ++p) planes[p * pc::screen_plane_bytes + c.first_byte] = 0x81;
        }
        EXPECT_EQ(recording::screen_crc32(pointers(planes)), model_crc(planes)) << c.name;
    }
}

}  // namespace
