/*
 * Computes the CRC-32 of a screen's colour indices, either from a ready array or from the planes
 * in strips, with the CRC carried from strip to strip, and folds each frame's result into one
 * chained CRC.
 */
#include "hosts/common/formats/screen_crc.hpp"

#include "hosts/common/formats/crc32.hpp"

namespace ifsdrift::formats {
namespace {

// Groups of eight pixels scanned out at a time: sixteen rows, 10 KiB on the stack.
constexpr std::size_t groups_at_once = 16 * pc::bytes_per_line;
// The scan-out loop takes whole strips only; a remainder would carry its last one past the planes.
static_assert(pc::screen_plane_bytes % groups_at_once == 0);

}  // namespace

std::uint32_t screen_crc32(std::span<const std::uint8_t, pc::screen_pixels> indices) {
    return crc32_update(0, indices.data(), indices.size());
}

std::uint32_t screen_crc32(const pc::plane_pointers& planes) {
    std::array<std::uint8_t, groups_at_once * 8> indices;
    std::uint32_t crc = 0;
    for (std::size_t first = 0; first < pc::screen_plane_bytes; first += groups_at_once) {
        pc::expand_groups(planes, first, groups_at_once, indices.data());
        crc = crc32_update(crc, indices.data(), indices.size());
    }
    return crc;
}

void screen_crc_chain::add(const pc::vga_adapter& vga) {
    // An unchanged screen reuses last_ but is still chained below, so ten still frames add ten
    // CRCs.
    if (vga.generation() != generation_) {
        last_ = screen_crc32(vga);
        generation_ = vga.generation();
    }
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(last_ >> 24), static_cast<std::uint8_t>(last_ >> 16),
                                   static_cast<std::uint8_t>(last_ >> 8), static_cast<std::uint8_t>(last_)};
    chained_ = crc32_update(chained_, bytes, sizeof bytes);
}

}  // namespace ifsdrift::formats
