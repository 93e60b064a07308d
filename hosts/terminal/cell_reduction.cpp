#include "hosts/terminal/cell_reduction.hpp"

#include <algorithm>
#include <cstring>

namespace ifsdrift::terminal {

namespace {

// The shape of a grid pixel (half a cell) as height / width = tall / wide;
// square where the terminal does not say, or says something implausible
// (a cell less tall than half its width, or more than four times as tall).
struct pixel_shape {
    std::int64_t tall = 1, wide = 1;
};

pixel_shape grid_pixel_shape(int columns, int rows, int pixel_width, int pixel_height) {
    if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) return {};
    // A cell is pixel_width / columns wide and pixel_height / rows tall; a
    // grid pixel half as tall.
    const std::int64_t tall = std::int64_t(pixel_height) * columns;
    const std::int64_t wide = 2 * std::int64_t(pixel_width) * rows;
    if (4 * tall < wide || tall > 2 * wide) return {};  // cell height / width outside 0.5 ... 4
    return {tall, wide};
}

}  // namespace

picture_layout fit_picture(int columns, int rows, int pixel_width, int pixel_height) {
    picture_layout layout;
    layout.columns = std::max(columns, 0);
    layout.rows = std::max(rows, 0);
    const int grid_height = 2 * layout.rows;
    const pixel_shape shape = grid_pixel_shape(layout.columns, layout.rows, pixel_width, pixel_height);
    // On the glass: width x wide by height x tall at 4:3, so
    // height = width x 3 wide / (4 tall).
    const std::int64_t across = 3 * shape.wide, down = 4 * shape.tall;
    const std::int64_t most_height = std::min(grid_height, pc::screen_height);
    layout.width = static_cast<int>(std::min<std::int64_t>({layout.columns, pc::screen_width, most_height * down / across}));
    const std::int64_t rounded_height = (2 * layout.width * across + down) / (2 * down);
    layout.height = static_cast<int>(std::min(most_height, rounded_height));
    if (layout.width == 0 || layout.height == 0) layout.width = layout.height = 0;
    layout.left = (layout.columns - layout.width) / 2;
    layout.top = (grid_height - layout.height) / 2;
    return layout;
}

void screen_reducer::resize(int width, int height) {
    width_ = std::clamp(width, 0, pc::screen_width);
    height_ = std::clamp(height, 0, pc::screen_height);
    column_of_.assign(pc::screen_width, 0);
    if (width_ > 0) {
        for (int x = 0; x < pc::screen_width; ++x) column_of_[x] = static_cast<std::uint16_t>(x * width_ / pc::screen_width);
    }
    first_row_.resize(height_ + 1);
    for (int j = 0; j <= height_; ++j) first_row_[j] = height_ > 0 ? j * pc::screen_height / height_ : 0;
    counts_.assign(std::size_t(width_) * 16, 0);
}

void screen_reducer::reduce(std::span<const std::uint8_t, pc::screen_pixels> indices, std::span<std::uint8_t> out) {
    for (int j = 0; j < height_; ++j) {
        std::fill(counts_.begin(), counts_.end(), 0);
        for (int y = first_row_[j]; y < first_row_[j + 1]; ++y) {
            const std::uint8_t* row = indices.data() + std::size_t(y) * pc::screen_width;
            for (int x = 0; x < pc::screen_width; x += 8) {
                std::uint64_t eight;  // most of the screen is black: skip it eight pixels at a time
                std::memcpy(&eight, row + x, 8);
                if (eight == 0) continue;
                for (int i = 0; i < 8; ++i) {
                    if (const std::uint8_t colour = row[x + i] & 0x0F) ++counts_[column_of_[x + i] * 16u + colour];
                }
            }
        }
        std::uint8_t* line = out.data() + std::size_t(j) * width_;
        for (int i = 0; i < width_; ++i) {
            const std::uint32_t* count = &counts_[i * 16u];
            std::uint8_t best = 0;
            std::uint32_t best_count = 0;
            for (std::uint8_t colour = 1; colour < 16; ++colour) {
                if (count[colour] != 0 && count[colour] >= best_count) {
                    best = colour;
                    best_count = count[colour];
                }
            }
            line[i] = best;
        }
    }
}

std::vector<std::uint8_t> reduce_screen(std::span<const std::uint8_t, pc::screen_pixels> indices, int width,
                                        int height) {
    screen_reducer reducer;
    reducer.resize(width, height);
    std::vector<std::uint8_t> out(std::size_t(std::clamp(width, 0, pc::screen_width)) *
                                  std::size_t(std::clamp(height, 0, pc::screen_height)));
    reducer.reduce(indices, out);
    return out;
}

picture_band band_of(const picture_layout& layout) {
    if (layout.width <= 0 || layout.height <= 0) return {};
    const int first_row = layout.top / 2, last_row = (layout.top + layout.height - 1) / 2;
    return {layout.left, first_row, layout.width, last_row - first_row + 1};
}

void compose_band(const picture_layout& layout, std::span<const std::uint8_t> picture, std::span<std::uint8_t> band) {
    std::fill(band.begin(), band.end(), border_colour);
    const int first_pixel_row = layout.top - 2 * band_of(layout).first_row;  // 0 or 1
    for (int y = 0; y < layout.height; ++y) {
        std::memcpy(band.data() + std::size_t(first_pixel_row + y) * layout.width,
                    picture.data() + std::size_t(y) * layout.width, std::size_t(layout.width));
    }
}

}  // namespace ifsdrift::terminal
