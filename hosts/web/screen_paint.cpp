/*
 * Colour indices become canvas pixels in two steps: the adapter's sixteen colours are copied into
 * one table per channel, then each index is looked up there and written as four bytes. The table
 * is a snapshot, so a palette change shows only once it is built again.
 */
#include "hosts/web/screen_paint.hpp"

#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace ifsdrift::web {

colour_table colour_table_of(const pc::vga_adapter& vga) {
    colour_table colours;
    for (int i = 0; i < pc::palette_registers; ++i) {
        const std::array<std::uint8_t, 3> rgb = vga.index_rgb(i);
        colours.red[i] = rgb[0];
        colours.green[i] = rgb[1];
        colours.blue[i] = rgb[2];
    }
    return colours;
}

void indices_to_rgba(const std::uint8_t* in, std::size_t count, const colour_table& colours, std::uint8_t* out) {
#if defined(__wasm_simd128__)
    // Sixteen pixels at a time: each channel is a byte shuffle of its table
    // by the indices, then the four channels interleave to RGBA.
    const v128_t red = wasm_v128_load(colours.red.data());
    const v128_t green = wasm_v128_load(colours.green.data());
    const v128_t blue = wasm_v128_load(colours.blue.data());
    const v128_t alpha = wasm_u8x16_splat(0xFF);
    const v128_t low_nibble = wasm_u8x16_splat(0x0F);
    // The loop works in whole blocks, so a count of 17 would read 32 indices and write 128 bytes.
    for (std::size_t i = 0; i < count; i += 16, out += 64) {
        // A swizzle gives 0 for a selector of 16 or more, so without the mask an index of 0x1F
        // would come out black instead of as colour 15.
        const v128_t index = wasm_v128_and(wasm_v128_load(in + i), low_nibble);
        const v128_t r = wasm_i8x16_swizzle(red, index);
        const v128_t g = wasm_i8x16_swizzle(green, index);
        const v128_t b = wasm_i8x16_swizzle(blue, index);
        const v128_t rg_low = wasm_i8x16_shuffle(r, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const v128_t rg_high = wasm_i8x16_shuffle(r, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        const v128_t ba_low = wasm_i8x16_shuffle(b, alpha, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const v128_t ba_high = wasm_i8x16_shuffle(b, alpha, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        // Shuffling 16-bit lanes sets each red-green pair beside its blue-alpha pair: lanes 0 and
        // 8 make pixel 0, the bytes R0 G0 B0 FF.
        wasm_v128_store(out, wasm_i16x8_shuffle(rg_low, ba_low, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(out + 16, wasm_i16x8_shuffle(rg_low, ba_low, 4, 12, 5, 13, 6, 14, 7, 15));
        wasm_v128_store(out + 32, wasm_i16x8_shuffle(rg_high, ba_high, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(out + 48, wasm_i16x8_shuffle(rg_high, ba_high, 4, 12, 5, 13, 6, 14, 7, 15));
    }
#else
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const int index = in[i] & 0x0F;
        const std::uint8_t pixel[4] = {colours.red[index], colours.green[index], colours.blue[index], 0xFF};
        std::memcpy(out, pixel, 4);
    }
#endif
}

}  // namespace ifsdrift::web
