/*
 * Splits the range of a scaled draw into three stretches as wide as the weights.
 */
#include "animation/rand_table.hpp"

namespace ifsdrift {

void fill_rand_table(std::span<std::uint8_t, rand_table_entries> table, std::int16_t w0, std::int16_t w1,
                     std::int16_t w2, rand15& random) {
    const std::int32_t first = w0;
    const std::int32_t second = w0 + w1;
    const std::int32_t sum = w0 + w1 + w2;
    for (std::uint8_t& entry : table) {
        const std::int32_t t = rand15_scaled(random, sum);
        // For weights 100, 10, 1: 0 ... 99 give 0, 100 ... 109 give 1, 110 gives 2.
        entry = t < first ? 0 : (t < second ? 1 : 2);
    }
}

}  // namespace ifsdrift
