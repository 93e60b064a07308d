#include "hosts/common/formats/screen_crc.hpp"

#include "hosts/common/formats/crc32.hpp"

namespace ifsdrift::formats {
namespace {

// Groups of eight pixels scanned out at a time: sixteen rows, 10 KiB on the stack.
constexpr std::size_t groups_at_once = 16 * pc::bytes_per_line;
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

}  // namespace ifsdrift::formats
