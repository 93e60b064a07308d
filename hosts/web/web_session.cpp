#include "hosts/web/web_session.hpp"

#include <cstring>
#include <span>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "hosts/common/trace_line.hpp"
#include "hosts/common/recording/screen_crc.hpp"

namespace ifsdrift::web {
namespace {

// The seed is what the program takes from the clock, so the clock is set to give it.
host::machine_settings machine_settings_for(std::uint16_t seed) {
    host::machine_settings settings = host::machine_settings::from_environment();
    settings.clock_seconds = seed;
    return settings;
}

// The sixteen colours, channel by channel, for the lookups below.
struct channel_tables {
    alignas(16) std::array<std::uint8_t, pc::palette_registers> red, green, blue;
};

// Colour indices to RGBA pixels (opaque), count a multiple of sixteen.
void indices_to_rgba(const std::uint8_t* in, std::size_t count, const channel_tables& colours, std::uint8_t* out) {
#if defined(__wasm_simd128__)
    // Sixteen pixels at a time: each channel is a byte shuffle of its table
    // by the indices, then the four channels interleave to RGBA.
    const v128_t red = wasm_v128_load(colours.red.data());
    const v128_t green = wasm_v128_load(colours.green.data());
    const v128_t blue = wasm_v128_load(colours.blue.data());
    const v128_t alpha = wasm_u8x16_splat(0xFF);
    const v128_t low_nibble = wasm_u8x16_splat(0x0F);
    for (std::size_t i = 0; i < count; i += 16, out += 64) {
        const v128_t index = wasm_v128_and(wasm_v128_load(in + i), low_nibble);
        const v128_t r = wasm_i8x16_swizzle(red, index);
        const v128_t g = wasm_i8x16_swizzle(green, index);
        const v128_t b = wasm_i8x16_swizzle(blue, index);
        const v128_t rg_low = wasm_i8x16_shuffle(r, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const v128_t rg_high = wasm_i8x16_shuffle(r, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        const v128_t ba_low = wasm_i8x16_shuffle(b, alpha, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        const v128_t ba_high = wasm_i8x16_shuffle(b, alpha, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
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

}  // namespace

session::session(session_settings settings, page& page)
    : settings_(std::move(settings)),
      page_(page),
      session_(machine_settings_for(settings_.seed)),
      indices_(pc::screen_pixels),
      rgba_(pc::screen_pixels * 4) {}

session_outcome session::run() {
    running_ = true;
    session_.run(*this, this);
    running_ = false;
    return {frame_, session_.end()};
}

void session::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void session::console_poll() {
    ++frame_;
    if (session_.stopping()) return;
    if (settings_.trace) {
        page_.trace_line(host::trace_line(line_, frame_, locked_maps_, maps_, recording::screen_crc32(session_.machine().vga)));
    }
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_].frame <= frame_) {
        const host::scripted_key& key = settings_.keys[next_key_++];
        // A Ctrl-C in the script ends the run as scripted, not as an interruption.
        session_.type_key(key.key, host::stop_cause::run_complete);
        delivered_.push_back({frame_, key.key});
    }
    if (settings_.frames && frame_ >= *settings_.frames) {
        session_.stop(host::stop_cause::run_complete);
        return;
    }
    // Keys typed while the page has control are read by this same poll.
    page_.frame_shown(frame_);
}

// The program reads keys only after a status poll says one is waiting.
void session::console_wait() { page_.frame_shown(frame_); }

void session::type_key(pc::keystroke key) {
    if (!running_) return;
    session_.type_key(key);
    delivered_.push_back({frame_, key});
}

std::string session::link_keys() const {
    std::vector<host::scripted_key> keys = delivered_;
    keys.insert(keys.end(), settings_.keys.begin() + static_cast<std::ptrdiff_t>(next_key_), settings_.keys.end());
    return host::key_script_text(keys);
}

std::array<std::uint8_t, 3> session::border_rgb() { return session_.machine().vga.border_rgb(); }

const std::uint8_t* session::screen_rgba() {
    const pc::vga_adapter& vga = session_.machine().vga;
    pc::scan_out_indices(vga, std::span<std::uint8_t, pc::screen_pixels>(indices_.data(), pc::screen_pixels));
    channel_tables colours{};
    for (int i = 0; i < pc::palette_registers; ++i) {
        const std::array<std::uint8_t, 3> rgb = vga.index_rgb(i);
        colours.red[i] = rgb[0];
        colours.green[i] = rgb[1];
        colours.blue[i] = rgb[2];
    }
    static_assert(pc::screen_pixels % 16 == 0);
    indices_to_rgba(indices_.data(), indices_.size(), colours, rgba_.data());
    return rgba_.data();
}

}  // namespace ifsdrift::web
