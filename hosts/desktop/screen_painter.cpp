#include "hosts/desktop/screen_painter.hpp"

#include <cstring>

#include "machine/scan_out.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr int groups_per_row = pc::screen_width / 8;

// Whether eight groups from start on hold the plane bytes last painted. The
// copy is read at fixed offsets, not through pointers of its own: four
// pointers more cost the loop a few per cent.
bool same_eight(const pc::plane_pointers& screen, const std::uint8_t* painted, std::size_t start) {
    for (int p = 0; p < pc::plane_count; ++p) {
        if (std::memcmp(screen[p] + start, painted + p * pc::screen_plane_bytes + start, 8) != 0) return false;
    }
    return true;
}

std::uint32_t* row_at(std::uint32_t* pixels, int pitch_bytes, int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) + std::ptrdiff_t{pitch_bytes} * y);
}

// One group at a whole scale: a block of 8 x scale by scale pixels. Scales 1
// and 2, the common ones, are written out; each pixel goes to its place once.
void paint_group(std::uint32_t* top_left, int pitch_bytes, int scale, std::uint64_t indices,
                 const screen_colours& colours) {
    const auto colour = [&](int pixel) { return colours[(indices >> (8 * pixel)) & 0x0F]; };
    if (scale == 1) {
        for (int pixel = 0; pixel < 8; ++pixel) top_left[pixel] = colour(pixel);
        return;
    }
    if (scale == 2) {
        std::uint32_t* second = row_at(top_left, pitch_bytes, 1);
        for (int pixel = 0; pixel < 8; ++pixel) {
            const std::uint32_t c = colour(pixel);
            top_left[2 * pixel] = top_left[2 * pixel + 1] = second[2 * pixel] = second[2 * pixel + 1] = c;
        }
        return;
    }
    std::uint32_t* out = top_left;
    for (int pixel = 0; pixel < 8; ++pixel) {
        const std::uint32_t c = colour(pixel);
        for (int k = 0; k < scale; ++k) *out++ = c;
    }
    const std::size_t row_bytes = std::size_t{32} * static_cast<std::size_t>(scale);
    for (int row = 1; row < scale; ++row) std::memcpy(row_at(top_left, pitch_bytes, row), top_left, row_bytes);
}

}  // namespace

bool screen_painter::paint(const pc::vga_adapter& vga, const screen_colours& colours, std::uint32_t* pixels,
                           int pitch_bytes, const screen_rect& rect) {
    if (rect.width <= 0 || rect.height <= 0) return false;
    const bool everything = !valid_ || colours != colours_ || rect != rect_;
    if (!everything && vga.generation() == generation_) return false;
    valid_ = true;
    colours_ = colours;
    rect_ = rect;
    generation_ = vga.generation();

    const int scale = rect.width / pc::screen_width;
    if (scale < 1 || rect.width != scale * pc::screen_width || rect.height != scale * pc::screen_height) {
        paint_any_size(vga, pixels, pitch_bytes);
        return true;
    }
    const pc::plane_pointers screen = pc::screen_planes(vga);
    bool painted = false;
    for (int row = 0; row < pc::screen_height; ++row) {
        std::uint32_t* line = row_at(pixels, pitch_bytes, rect.y + row * scale) + rect.x;
        const std::size_t first = static_cast<std::size_t>(row) * groups_per_row;
        for (int column = 0; column < groups_per_row; column += 8) {
            // Eight groups at a time: most of the screen is as it was.
            const std::size_t start = first + static_cast<std::size_t>(column);
            if (!everything && same_eight(screen, painted_.data(), start)) continue;
            for (std::size_t group = start; group < start + 8; ++group) {
                const std::uint32_t planes = pc::group_planes(vga, group);
                if (!everything && planes == pc::group_planes(painted_, group)) continue;
                for (int p = 0; p < pc::plane_count; ++p) {
                    painted_[p * pc::screen_plane_bytes + group] = static_cast<std::uint8_t>(planes >> (8 * p));
                }
                paint_group(line + (group - first) * 8 * scale, pitch_bytes, scale, pc::group_indices(planes), colours);
                painted = true;
            }
        }
    }
    return painted || everything;
}

void screen_painter::paint_any_size(const pc::vga_adapter& vga, std::uint32_t* pixels, int pitch_bytes) const {
    // Only a window smaller than the screen comes here: plain, not fast.
    for (int y = 0; y < rect_.height; ++y) {
        std::uint32_t* line = row_at(pixels, pitch_bytes, rect_.y + y) + rect_.x;
        const int source_row = y * pc::screen_height / rect_.height;
        for (int x = 0; x < rect_.width; ++x) {
            const int source_column = x * pc::screen_width / rect_.width;
            const std::size_t group = static_cast<std::size_t>(source_row) * groups_per_row +
                                      static_cast<std::size_t>(source_column / 8);
            const std::uint64_t indices = pc::group_indices(pc::group_planes(vga, group));
            line[x] = colours_[(indices >> (8 * (source_column % 8))) & 0x0F];
        }
    }
    // The groups were not recorded: the next paint of a whole scale repaints all.
}

}  // namespace ifsdrift::desktop
