// The table of map choices that every frame walks from its first entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "animation/rand15.hpp"

namespace ifsdrift {

inline constexpr std::size_t rand_table_entries = 36000;

// Overwrites every entry with 0, 1 or 2, map k chosen with a chance of about
// wk / (w0 + w1 + w2). Draws exactly rand_table_entries values.
void fill_rand_table(std::span<std::uint8_t, rand_table_entries> table, std::int16_t w0, std::int16_t w1,
                     std::int16_t w2, rand15& random);

}  // namespace ifsdrift
