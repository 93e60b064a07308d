// The generator and the table of map choices.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "animation/rand_table.hpp"

using namespace ifsdrift;

TEST(rand15, follows_the_congruence_from_a_seed) {
    // state = state x 22695477 + 1 (mod 2^32), draws are bits 16 ... 30.
    rand15 random(1);
    EXPECT_EQ(random(), 0x015A);  // 22695478 = 0x015A4E36
    EXPECT_EQ(random.state(), 22695478u);
    rand15 zero(0);
    EXPECT_EQ(zero(), 0);  // state 1
    EXPECT_EQ(zero(), 0x015A);
    // 65535 is the largest seed that fits 16 bits. The expected state is kept in 32 unsigned bits,
    // so overflow does the reduction modulo 2^32, and the mask 0x7FFF drops bit 31.
    rand15 top(65535);
    std::uint32_t state = 65535;
    for (int i = 0; i < 1000; ++i) {
        state = state * 22695477u + 1u;
        const std::int32_t value = top();
        ASSERT_EQ(value, static_cast<std::int32_t>((state >> 16) & 0x7FFF));
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

TEST(rand15, scaled_draws_truncate_into_zero_to_n_minus_one) {
    // A generator state whose next draw is 32767 gives n - 1, not n.
    rand15 random(0);
    int highest = 0;
    for (int i = 0; i < 200000; ++i) highest = std::max(highest, static_cast<int>(rand15_scaled(random, 100)));
    // Equality checks both sides: no draw gave 100, and 200,000 draws were enough to reach 99.
    EXPECT_EQ(highest, 99);
    EXPECT_EQ(rand15_scaled(random, 0), 0);
}

namespace {

std::array<int, 3> counts(const std::vector<std::uint8_t>& table) {
    std::array<int, 3> n{};
    // at() throws for an entry above 2, so a byte still holding the 0xEE that filled() starts from
    // ends the test instead of going uncounted.
    for (std::uint8_t entry : table) ++n.at(entry);
    return n;
}

std::vector<std::uint8_t> filled(std::int16_t w0, std::int16_t w1, std::int16_t w2, std::uint16_t seed = 7) {
    std::vector<std::uint8_t> table(rand_table_entries, 0xEE);
    rand15 random(seed);
    fill_rand_table(std::span<std::uint8_t, rand_table_entries>(table.data(), table.size()), w0, w1, w2, random);
    return table;
}

}  // namespace

TEST(fill_rand_table, proportions_follow_the_weights) {
    struct row { std::int16_t w0, w1, w2; };
    const row rows[] = {{100, 10, 1}, {200, 100, 50}, {100, 100, 100}, {100, 50, 0}, {0, 100, 100}, {1, 1, 98}};
    for (const row& r : rows) {
        const auto n = counts(filled(r.w0, r.w1, r.w2));
        // A double, so that the division below keeps its fraction: 200, 100 and 50 sum to 350 and
        // give shares of about 0.571, 0.286 and 0.143.
        const double sum = r.w0 + r.w1 + r.w2;
        const std::array<int, 3> weight = {r.w0, r.w1, r.w2};
        for (int k = 0; k < 3; ++k) {
            const double expected = weight[k] / sum;
            EXPECT_NEAR(n[k] / static_cast<double>(rand_table_entries), expected, 0.01)
                << r.w0 << "/" << r.w1 << "/" << r.w2 << " map " << k;
            // The tolerance alone would let a few stray entries pass, so a zero weight is also
            // held to a count of exactly 0.
            if (weight[k] == 0) {
                EXPECT_EQ(n[k], 0) << "a zero weight is never chosen";
            }
        }
    }
}

TEST(fill_rand_table, all_zero_weights_choose_map_2) {
    const auto n = counts(filled(0, 0, 0));
    EXPECT_EQ(n[2], static_cast<int>(rand_table_entries));
}

TEST(fill_rand_table, draws_exactly_one_value_an_entry) {
    std::vector<std::uint8_t> table(rand_table_entries);
    rand15 random(3);
    rand15 reference(3);
    fill_rand_table(std::span<std::uint8_t, rand_table_entries>(table.data(), table.size()), 1, 2, 3, random);
    for (std::size_t i = 0; i < rand_table_entries; ++i) reference();
    // This congruence comes back to a state only after 2^32 steps, so equal states mean the fill
    // drew as often as the reference: once an entry.
    EXPECT_EQ(random.state(), reference.state());
}

TEST(fill_rand_table, same_state_same_table_and_a_refill_changes_it) {
    EXPECT_EQ(filled(100, 100, 50, 9), filled(100, 100, 50, 9));
    std::vector<std::uint8_t> first(rand_table_entries), second(rand_table_entries);
    rand15 random(9);
    fill_rand_table(std::span<std::uint8_t, rand_table_entries>(first.data(), first.size()), 100, 100, 50, random);
    // The generator goes on from where the first fill left it, so the same weights give another
    // table.
    fill_rand_table(std::span<std::uint8_t, rand_table_entries>(second.data(), second.size()), 100, 100, 50, random);
    EXPECT_NE(first, second);
}
