#include "hosts/common/recording/screen_crc.hpp"

#include "hosts/common/recording/crc32.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ifsdrift::recording {
namespace {

// A chunk: eight bytes of each plane, 64 pixels of one row. Most of a screen
// is background, whose chunks are zero in every plane: their 64 index bytes
// are zero too, and the CRC goes over them by the table below, without
// expanding them.
constexpr std::size_t chunk_bytes = 8;
constexpr std::size_t chunk_pixels = chunk_bytes * 8;
constexpr std::size_t screen_chunks = pc::screen_plane_bytes / chunk_bytes;
static_assert(pc::screen_plane_bytes % chunk_bytes == 0);

// Up to 32 chunks of indices (2 KiB) are expanded before their CRC is taken.
constexpr std::size_t batch_chunks = 32;

bool chunk_is_zero(const pc::plane_pointers& planes, std::size_t chunk) {
    std::uint64_t bits = 0;
    for (const std::uint8_t* plane : planes) {
        std::uint64_t word = 0;
        std::memcpy(&word, plane + chunk * chunk_bytes, sizeof word);
        bits |= word;
    }
    return bits == 0;
}

}  // namespace

std::uint32_t screen_crc32(const pc::plane_pointers& planes) {
    std::array<std::uint8_t, batch_chunks * chunk_pixels> batch;
    std::uint32_t crc = 0;
    std::size_t chunk = 0;
    while (chunk < screen_chunks) {
        std::size_t end = chunk;
        while (end < screen_chunks && chunk_is_zero(planes, end)) ++end;
        if (end > chunk) crc = crc32_zeros(crc, (end - chunk) * chunk_pixels);
        chunk = end;
        while (end < screen_chunks && end - chunk < batch_chunks && !chunk_is_zero(planes, end)) ++end;
        if (end > chunk) {
            pc::expand_groups(planes, chunk * chunk_bytes, (end - chunk) * chunk_bytes, batch.data());
            crc = crc32_update(crc, batch.data(), (end - chunk) * chunk_pixels);
        }
        chunk = end;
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
