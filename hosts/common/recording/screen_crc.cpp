#include "hosts/common/recording/screen_crc.hpp"

#include "hosts/common/recording/crc32.hpp"

#include <algorithm>
#include <cstring>

namespace ifsdrift::recording {
namespace {

// 2,048 groups of eight pixels: 16 KiB of indices, checked while in the cache.
constexpr std::size_t slice_groups = 2048;

}  // namespace

std::uint32_t screen_crc32(const pc::plane_pointers& planes) {
    std::array<std::uint8_t, slice_groups * 8> slice;
    std::uint32_t crc = 0;
    for (std::size_t first = 0; first < pc::screen_plane_bytes; first += slice_groups) {
        const std::size_t groups = std::min(slice_groups, pc::screen_plane_bytes - first);
        pc::expand_groups(planes, first, groups, slice.data());
        crc = crc32_update(crc, slice.data(), groups * 8);
    }
    return crc;
}

void screen_snapshot::take(const pc::vga_adapter& vga) {
    if (taken_ && vga.generation() == generation_) return;
    for (int p = 0; p < pc::plane_count; ++p) {
        std::memcpy(planes_.data() + p * pc::screen_plane_bytes, vga.plane(p).data(), pc::screen_plane_bytes);
    }
    generation_ = vga.generation();
    taken_ = true;
}

std::uint32_t screen_snapshot::crc32() const { return screen_crc32(pc::screen_planes(planes_)); }

}  // namespace ifsdrift::recording
