#include "hosts/render/trace_writer.hpp"

#include <libdeflate.h>

#include "hosts/common/trace_line.hpp"

namespace ifsdrift::render {
namespace {

// 2,048 groups of eight pixels: 16 KiB of indices, half the first-level cache.
constexpr std::size_t slice_groups = 2048;

}  // namespace

std::uint32_t screen_crc32(const pc::plane_pointers& planes, std::vector<std::uint8_t>& scratch) {
    scratch.resize(slice_groups * 8);
    std::uint32_t crc = 0;
    for (std::size_t first = 0; first < pc::screen_plane_bytes; first += slice_groups) {
        const std::size_t groups = std::min(slice_groups, pc::screen_plane_bytes - first);
        pc::expand_groups(planes, first, groups, scratch.data());
        crc = libdeflate_crc32(crc, scratch.data(), groups * 8);
    }
    return crc;
}

trace_writer::trace_writer(std::FILE* out) : out_(out), scratch_(slice_groups * 8) {}

bool trace_writer::write(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps,
                         const pc::vga_adapter& vga) {
    const std::uint32_t crc = screen_crc32(pc::screen_planes(vga), scratch_);
    return std::fputs(host::trace_line(frame, locked_maps, maps, crc).c_str(), out_) != EOF;
}

}  // namespace ifsdrift::render
