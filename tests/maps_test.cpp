// Map synthesis from the fifteen phases.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/maps.hpp"

using namespace ifsdrift;

namespace {

// Map m owns slots 5m to 5m+4, so m must be 0, 1 or 2. The other ten phases stay zero, which lets
// a caller see whether one map's phases leak into another.
std::array<float, phase_count> phases_of_map(int m, float p0, float p1, float p2, float p3, float p4) {
    std::array<float, phase_count> phase{};
    phase[5 * m] = p0;
    phase[5 * m + 1] = p1;
    phase[5 * m + 2] = p2;
    phase[5 * m + 3] = p3;
    phase[5 * m + 4] = p4;
    return phase;
}

}  // namespace

TEST(build_maps, cases) {
    const float half_pi = static_cast<float>(M_PI / 2);
    struct row {
        const char* what;
        float p0, p1, p2, p3, p4;
        affine_map expected;
    };
    // The float half_pi is not exactly a quarter turn: its cosine is about -4e-8, so the quarter
    // turn's zeros come from truncation too.
    const row rows[] = {
        {"all phases zero: everything to the origin", 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
        {"no rotation: scale and shift only", half_pi, half_pi, 0, half_pi, -half_pi, {3481, 0, 0, 3481, 149, -149}},
        {"quarter turn", half_pi, half_pi, half_pi, 0, 0, {0, -3481, 3481, 0, 0, 0}},
        {"x mirrored", -half_pi, half_pi, 0, 0, 0, {-3481, 0, 0, 3481, 0, 0}},
        {"both negative: a half turn", -half_pi, -half_pi, 0, 0, 0, {-3481, 0, 0, -3481, 0, 0}},
        // sin(0.0002) x 3481.6 = 0.696...: truncated to 0, and -0.696 to 0, not -1.
        {"small products truncate toward zero", 0.0002f, -0.0002f, 0, 0.004f, -0.004f, {0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        // Each row is tried in all three places, so slots 0-4, 5-9 and 10-14 must give the same
        // map.
        for (int m = 0; m < 3; ++m) {
            const auto maps = build_maps(phases_of_map(m, r.p0, r.p1, r.p2, r.p3, r.p4));
            EXPECT_EQ(maps[m], r.expected) << r.what << ", map " << m;
            for (int other = 0; other < 3; ++other) {
                if (other != m) {
                    EXPECT_EQ(maps[other], affine_map{}) << r.what << ": maps take only their own phases";
                }
            }
        }
    }
}

TEST(build_maps, fields_stay_in_range) {
    // Over a sweep of phases, including large ones that are never reduced to a turn.
    for (int i = 0; i < 5000; ++i) {
        // The steps differ so that the phases do not move together; at i = 4999, p2 is about
        // 324,870 radians.
        const float p0 = 0.37f * i, p1 = -0.51f * i + 3, p2 = 0.013f * i * i, p3 = 1.7f * i, p4 = 0.9f - 0.2f * i;
        const affine_map map = build_maps(phases_of_map(1, p0, p1, p2, p3, p4))[1];
        // A sine or cosine is at most 1 in size, so 3481.6 truncated bounds either sign.
        for (std::int32_t v : {map.a, map.b, map.c, map.d}) {
            ASSERT_LE(std::abs(v), 3481);
        }
        // Looser by one than the 149 that a full sine gives in the cases above.
        ASSERT_LE(std::abs(map.e), 150);
        ASSERT_LE(std::abs(map.f), 150);
    }
}
