// Pictures as sixel images, by libsixel: the screen's own colours as the
// colour registers (each at the nearest whole percent, the finest step sixel
// has), every pixel its index, never dithered.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hosts/terminal/frame_encoder.hpp"

struct sixel_dither;
struct sixel_output;

namespace ifsdrift::terminal {

class sixel_encoder {
public:
    sixel_encoder();
    ~sixel_encoder();
    sixel_encoder(const sixel_encoder&) = delete;
    sixel_encoder& operator=(const sixel_encoder&) = delete;

    // Appends the sixel image of width x height indices into palette (row by
    // row), drawn from the cursor's cell.
    void encode(std::span<const std::uint8_t> indices, int width, int height, const grid_palette& palette,
                std::string& out);

private:
    sixel_dither* dither_ = nullptr;
    sixel_output* output_ = nullptr;
    std::string* out_ = nullptr;
};

}  // namespace ifsdrift::terminal
