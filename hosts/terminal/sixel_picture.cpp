#include "hosts/terminal/sixel_picture.hpp"

#include <sixel/sixel.h>

#include <new>
#include <stdexcept>

namespace ifsdrift::terminal {
namespace {

// target: the encoder's out_, the string of the call under way.
int append_to(char* data, int size, void* target) {
    (*static_cast<std::string**>(target))->append(data, static_cast<std::size_t>(size));
    return 0;
}

}  // namespace

sixel_encoder::sixel_encoder() {
    if (SIXEL_FAILED(sixel_dither_new(&dither_, grid_colours, nullptr))) throw std::bad_alloc();
    sixel_dither_set_pixelformat(dither_, SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_diffusion_type(dither_, SIXEL_DIFFUSE_NONE);
    if (SIXEL_FAILED(sixel_output_new(&output_, append_to, &out_, nullptr))) {
        sixel_dither_unref(dither_);
        throw std::bad_alloc();
    }
    // Registers in RGB percent: HLS would round twice.
    sixel_output_set_palette_type(output_, SIXEL_PALETTETYPE_RGB);
    // A quarter fewer bytes than libsixel's default at the same CPU.
    sixel_output_set_encode_policy(output_, SIXEL_ENCODEPOLICY_SIZE);
}

sixel_encoder::~sixel_encoder() {
    sixel_output_unref(output_);
    sixel_dither_unref(dither_);
}

void sixel_encoder::encode(std::span<const std::uint8_t> indices, int width, int height, const grid_palette& palette,
                           std::string& out) {
    unsigned char colours[grid_colours * 3];
    for (int i = 0; i < grid_colours; ++i) {
        for (int c = 0; c < 3; ++c) colours[3 * i + c] = palette[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
    }
    sixel_dither_set_palette(dither_, colours);
    out_ = &out;
    // Control sequences are written in their 7-bit form, starting with ESC, since single-byte
    // 8-bit controls clash with UTF-8 text.
    sixel_output_set_8bit_availability(output_, 0);
    // libsixel takes the pixels as writable but only reads paletted ones.
    const SIXELSTATUS status =
        sixel_encode(const_cast<unsigned char*>(indices.data()), width, height, 8, dither_, output_);
    out_ = nullptr;
    if (SIXEL_FAILED(status)) throw std::runtime_error("cannot encode a sixel picture");
}

}  // namespace ifsdrift::terminal
