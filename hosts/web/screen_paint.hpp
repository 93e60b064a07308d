// The screen's colour indices as the canvas's RGBA pixels. The program's
// side hands over indices and the sixteen colours; the page's side paints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::web {

// The sixteen colours as scan-out gives them, channel by channel, for the
// lookups of indices_to_rgba.
struct colour_table {
    alignas(16) std::array<std::uint8_t, pc::palette_registers> red{}, green{}, blue{};
};
static_assert(sizeof(colour_table) == 3 * pc::palette_registers);

colour_table colour_table_of(const pc::vga_adapter& vga);

// Colour indices (low four bits) to opaque RGBA pixels; count a multiple of sixteen.
void indices_to_rgba(const std::uint8_t* in, std::size_t count, const colour_table& colours, std::uint8_t* out);

}  // namespace ifsdrift::web
