// Widening a row against the plain model: every pixel written scale times.
#include "hosts/common/formats/pixel_scale.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ifsdrift::formats::widen_row;

std::vector<std::uint8_t> widened_one_by_one(const std::vector<std::uint8_t>& line, int scale) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t pixel : line) out.insert(out.end(), static_cast<std::size_t>(scale), pixel);
    return out;
}

TEST(pixel_scale, widens_as_pixel_by_pixel) {
    const std::vector<std::vector<std::uint8_t>> lines = {
        {7},
        {0, 0, 0, 0},
        {1, 2, 3, 4, 5},
        {0, 0, 9, 0, 0, 0, 15, 15, 3},
        {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14},
    };
    for (const auto& line : lines) {
        for (int scale : {1, 2, 3, 5, 16}) {
            // A canary past the end: nothing is written beyond width x scale.
            std::vector<std::uint8_t> out(line.size() * static_cast<std::size_t>(scale) + 1, 0xaa);
            const std::uint8_t* widened = widen_row(line.data(), static_cast<int>(line.size()), scale, out.data());
            EXPECT_EQ(widened, out.data());
            EXPECT_EQ(out.back(), 0xaa) << "scale " << scale;
            out.pop_back();
            EXPECT_EQ(out, widened_one_by_one(line, scale)) << "scale " << scale << ", " << line.size() << " pixels";
        }
    }
}

}  // namespace
