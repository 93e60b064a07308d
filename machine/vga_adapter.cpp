#include "machine/vga_adapter.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

namespace ifsdrift::pc {
namespace {

constexpr std::uint32_t address_mask = plane_bytes - 1;  // the window aliases onto the planes

// The palette that a mode set loads: the standard EGA colours.
constexpr std::array<std::uint8_t, palette_registers> default_palette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// One byte repeated in all four planes' lanes.
constexpr std::uint32_t spread(std::uint8_t byte) { return byte * 0x01010101u; }

// Bits 0-3 of a nibble, each widened to a whole plane lane of 0x00 or 0xFF.
constexpr std::uint32_t expand_nibble(std::uint8_t nibble) {
    std::uint32_t word = 0;
    for (int p = 0; p < plane_count; ++p) {
        if (nibble & (1u << p)) word |= 0xFFu << (8 * p);
    }
    return word;
}

// For plane k and every byte value, its eight bits as eight bytes, each bit
// k of its byte, the leftmost pixel (bit 7) first in memory order: the four
// planes' words ORed together are the eight pixels' colour indices.
constexpr std::array<std::array<std::uint64_t, 256>, plane_count> make_bit_spread() {
    std::array<std::array<std::uint64_t, 256>, plane_count> table{};
    for (int plane = 0; plane < plane_count; ++plane) {
        for (int b = 0; b < 256; ++b) {
            std::uint64_t word = 0;
            for (int pixel = 0; pixel < 8; ++pixel) {
                if (b & (0x80 >> pixel)) word |= std::uint64_t{1} << (8 * pixel + plane);
            }
            table[plane][b] = word;
        }
    }
    return table;
}
constexpr auto bit_spread = make_bit_spread();

// For plane k and every byte value, its four pairs of pixels as four bytes,
// the leftmost pair first: bit k for the left pixel of the pair and bit k + 4
// for the right one. The four planes' words ORed together give, in byte j,
// the colour indices of pixels 2j and 2j + 1 as left | right << 4.
constexpr std::array<std::array<std::uint32_t, 256>, plane_count> make_pair_spread() {
    std::array<std::array<std::uint32_t, 256>, plane_count> table{};
    for (int plane = 0; plane < plane_count; ++plane) {
        for (int b = 0; b < 256; ++b) {
            std::uint32_t word = 0;
            for (int pair = 0; pair < 4; ++pair) {
                if (b & (0x80 >> (2 * pair))) word |= 1u << (8 * pair + plane);
                if (b & (0x40 >> (2 * pair))) word |= 1u << (8 * pair + plane + 4);
            }
            table[plane][b] = word;
        }
    }
    return table;
}
constexpr auto pair_spread = make_pair_spread();

// For planes 0, 1, 2 and every byte value: the byte's left nibble (pixels 0
// to 3) in bits 4k ... 4k + 3 of the low half-word, its right nibble (pixels
// 4 to 7) in the same bits of the high one. The three planes' words ORed
// together hold the two keys of the quad table.
constexpr std::array<std::array<std::uint32_t, 256>, 3> make_quad_key() {
    std::array<std::array<std::uint32_t, 256>, 3> table{};
    for (std::uint32_t plane = 0; plane < 3; ++plane) {
        for (std::uint32_t b = 0; b < 256; ++b) table[plane][b] = (b >> 4) << (4 * plane) | (b & 0x0F) << (4 * plane + 16);
    }
    return table;
}
constexpr auto quad_key = make_quad_key();

}  // namespace

std::array<std::uint8_t, 3> rgbrgb_to_rgb(std::uint8_t value) {
    auto level = [value](int strong_bit, int weak_bit) {
        const int six_bit = ((value >> strong_bit) & 1) * 42 + ((value >> weak_bit) & 1) * 21;
        return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);  // round(v x 255 / 63)
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

vga_adapter::vga_adapter() { set_mode(mode_text_80x25); }

void vga_adapter::out8(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case sequencer_index_port: sequencer_index_ = value; break;
    case sequencer_data_port: write_sequencer(sequencer_index_, value); break;
    case graphics_index_port: graphics_index_ = value; break;
    case graphics_data_port: write_graphics(graphics_index_, value); break;
    default: break;  // nothing else is decoded
    }
}

void vga_adapter::out16(std::uint16_t port, std::uint16_t value) {
    out8(port, static_cast<std::uint8_t>(value));
    out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void vga_adapter::write_sequencer(std::uint8_t index, std::uint8_t value) {
    if (index >= sequencer::register_count) return;
    sequencer_[index] = value;
    derive_write_path();
}

void vga_adapter::write_graphics(std::uint8_t index, std::uint8_t value) {
    if (index >= graphics::register_count) return;
    graphics_[index] = value;
    derive_write_path();
}

void vga_adapter::derive_write_path() {
    map_mask_word_ = expand_nibble(sequencer_[sequencer::map_mask] & 0x0F);
    set_reset_word_ = expand_nibble(graphics_[graphics::set_reset] & 0x0F);
    enable_set_reset_word_ = expand_nibble(graphics_[graphics::enable_set_reset] & 0x0F);
    bit_mask_word_ = spread(graphics_[graphics::bit_mask]);
    rotate_count_ = graphics_[graphics::data_rotate] & 0x07;
    function_ = static_cast<alu_function>((graphics_[graphics::data_rotate] >> 3) & 0x03);
    write_mode_ = graphics_[graphics::mode] & 0x03;
    read_mode_ = (graphics_[graphics::mode] >> 3) & 0x01;
}


void vga_adapter::store(std::uint32_t address, std::uint32_t planes_value) {
    for (int p = 0; p < plane_count; ++p) {
        if (map_mask_word_ & (0xFFu << (8 * p))) {
            planes_[p][address] = static_cast<std::uint8_t>(planes_value >> (8 * p));
        }
    }
    ++generation_;
}

void vga_adapter::write8(std::uint32_t offset, std::uint8_t data) {
    auto combine = [this](std::uint32_t value) {
        switch (function_) {
        case alu_function::replace: return value;
        case alu_function::and_latch: return value & latch_;
        case alu_function::or_latch: return value | latch_;
        case alu_function::xor_latch: return value ^ latch_;
        }
        return value;
    };
    auto masked = [this](std::uint32_t value, std::uint32_t mask) {
        return (value & mask) | (latch_ & ~mask);
    };
    const std::uint8_t rotated = std::rotr(data, rotate_count_);
    std::uint32_t value = 0;
    switch (write_mode_) {
    case 0:  // rotated data, or set/reset where enabled, through the ALU and the bit mask
        value = (spread(rotated) & ~enable_set_reset_word_) | (set_reset_word_ & enable_set_reset_word_);
        value = masked(combine(value), bit_mask_word_);
        break;
    case 1:  // the latches, unchanged
        value = latch_;
        break;
    case 2:  // data bits 0-3 fill their planes, through the ALU and the bit mask
        value = masked(combine(expand_nibble(data & 0x0F)), bit_mask_word_);
        break;
    case 3:  // set/reset through the ALU; the rotated data ANDed with the bit mask is the mask
        value = masked(combine(set_reset_word_), spread(rotated) & bit_mask_word_);
        break;
    }
    store(offset & address_mask, value);
}

void vga_adapter::write16(std::uint32_t offset, std::uint16_t value) {
    write8(offset, static_cast<std::uint8_t>(value));
    write8(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

void vga_adapter::write32(std::uint32_t offset, std::uint32_t value) {
    write16(offset, static_cast<std::uint16_t>(value));
    write16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint8_t vga_adapter::read8(std::uint32_t offset) {
    const std::uint32_t address = offset & address_mask;
    latch_ = 0;
    for (int p = 0; p < plane_count; ++p) latch_ |= std::uint32_t{planes_[p][address]} << (8 * p);
    if (read_mode_ == 0) {
        return planes_[graphics_[graphics::read_map_select] & 0x03][address];
    }
    // Read mode 1: a one for each pixel whose colour matches Color Compare in
    // the planes that Color Don't Care selects.
    const std::uint32_t care = expand_nibble(graphics_[graphics::color_dont_care] & 0x0F);
    const std::uint32_t differ = (latch_ ^ expand_nibble(graphics_[graphics::color_compare] & 0x0F)) & care;
    const auto any = static_cast<std::uint8_t>(differ | differ >> 8 | differ >> 16 | differ >> 24);
    return static_cast<std::uint8_t>(~any);
}

std::uint16_t vga_adapter::read16(std::uint32_t offset) {
    const std::uint16_t low = read8(offset);
    return static_cast<std::uint16_t>(low | read8(offset + 1) << 8);
}

std::uint32_t vga_adapter::read32(std::uint32_t offset) {
    const std::uint32_t low = read16(offset);
    return low | std::uint32_t{read16(offset + 2)} << 16;
}

bool vga_adapter::plain_copy() const {
    if (rotate_count_ != 0 || bit_mask_word_ != 0xFFFFFFFFu) return false;
    const bool latches_clear = (latch_ & map_mask_word_) == 0;
    switch (write_mode_) {
    case 0:
        if ((enable_set_reset_word_ & map_mask_word_) != 0) return false;
        return function_ == alu_function::replace ||
               (latches_clear && function_ != alu_function::and_latch);
    case 3:
        return (set_reset_word_ & map_mask_word_) == map_mask_word_ && latches_clear &&
               function_ != alu_function::and_latch;
    default:
        return false;
    }
}

void vga_adapter::fill32(std::uint32_t offset, std::uint32_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) write32(offset + static_cast<std::uint32_t>(4 * i), value);
}

void vga_adapter::copy32(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint32_t address = offset & address_mask;
    if (plain_copy() && address + bytes.size() <= plane_bytes) {
        // The register state makes every byte land unchanged in the enabled planes.
        for (int p = 0; p < plane_count; ++p) {
            if (map_mask_word_ & (0xFFu << (8 * p))) {
                std::memcpy(planes_[p].data() + address, bytes.data(), bytes.size());
            }
        }
        ++generation_;
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) write8(offset + static_cast<std::uint32_t>(i), bytes[i]);
}

void vga_adapter::set_mode(std::uint8_t mode, bool clear_memory) {
    if (mode != mode_text_80x25 && mode != mode_planar_640x480) return;  // not supported: ignored
    mode_ = mode;
    if (clear_memory) {
        for (auto& plane : planes_) plane.fill(0);
    }
    sequencer_.fill(0);
    sequencer_[sequencer::map_mask] = 0x0F;
    graphics_.fill(0);
    graphics_[graphics::bit_mask] = 0xFF;
    sequencer_index_ = 0;
    graphics_index_ = 0;
    latch_ = 0;
    palette_ = default_palette;
    derive_quad_rgb();
    border_ = 0;
    derive_write_path();
    ++generation_;
}

void vga_adapter::set_palette_register(int index, std::uint8_t value) {
    if (index < 0 || index >= palette_registers) return;
    if (palette_[index] != (value & 0x3F)) {
        palette_[index] = value & 0x3F;
        if (index < 8) derive_quad_rgb();  // the quad table holds colours 0 to 7
    }
    ++generation_;
}

void vga_adapter::derive_quad_rgb() {
    std::array<std::array<std::uint8_t, 3>, 8> colour{};
    for (int i = 0; i < 8; ++i) colour[i] = index_rgb(i);
    for (std::uint32_t key = 0; key < quad_rgb_.size(); ++key) {
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int bit = 3 - pixel;  // bit 3 of a nibble is its leftmost pixel
            const int index = ((key >> bit) & 1) | ((key >> (bit + 4)) & 1) << 1 | ((key >> (bit + 8)) & 1) << 2;
            std::memcpy(quad_rgb_[key].data() + 3 * pixel, colour[index].data(), 3);
        }
    }
}

void vga_adapter::set_border(std::uint8_t value) {
    border_ = value & 0x3F;
    ++generation_;
}

std::array<std::uint8_t, 3> vga_adapter::index_rgb(int index) const { return rgbrgb_to_rgb(palette_[index & 0x0F]); }

std::array<std::uint8_t, 3> vga_adapter::border_rgb() const { return rgbrgb_to_rgb(border_); }

namespace {

// GCC vectorises this loop into a slow emulated gather of the table words.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-vectorize")]]
#endif
void expand_planes(const std::array<const std::uint8_t*, plane_count>& planes, std::uint8_t* pixel) {
    for (std::size_t offset = 0; offset < screen_plane_bytes; ++offset) {
        const std::uint64_t eight = bit_spread[0][planes[0][offset]] | bit_spread[1][planes[1][offset]] |
                                    bit_spread[2][planes[2][offset]] | bit_spread[3][planes[3][offset]];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(pixel, &eight, 8);
        } else {
            for (int i = 0; i < 8; ++i) pixel[i] = static_cast<std::uint8_t>(eight >> (8 * i));
        }
        pixel += 8;
    }
}

}  // namespace

void vga_adapter::scan_out_indices(std::span<std::uint8_t, screen_pixels> out) const {
    expand_planes({planes_[0].data(), planes_[1].data(), planes_[2].data(), planes_[3].data()}, out.data());
}

void planes_to_indices(std::span<const std::uint8_t, screen_plane_bytes * plane_count> planes,
                       std::span<std::uint8_t, screen_pixels> out) {
    const std::uint8_t* first = planes.data();
    expand_planes({first, first + screen_plane_bytes, first + 2 * screen_plane_bytes, first + 3 * screen_plane_bytes},
                  out.data());
}

void vga_adapter::scan_out_rgb(std::span<std::uint8_t, screen_pixels * 3> out) const {
    // Two pixels at a time: the 8-bit RGB of every pair of colour indices, six
    // bytes in the low bytes of a word, written with one unaligned store.
    std::array<std::uint64_t, 256> pair_rgb{};
    for (int pair = 0; pair < 256; ++pair) {
        const auto left = index_rgb(pair & 0x0F), right = index_rgb(pair >> 4);
        std::uint64_t word = 0;
        for (int i = 0; i < 3; ++i) {
            word |= std::uint64_t{left[i]} << (8 * i);
            word |= std::uint64_t{right[i]} << (8 * (i + 3));
        }
        pair_rgb[pair] = word;
    }
    auto store_pair = [](std::uint8_t* at, std::uint64_t word, std::size_t bytes) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &word, bytes);
        } else {
            for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    };
    // Where plane 3 is clear, as it always is for this program, eight pixels
    // are two lookups in the quad table and two 16-byte stores; elsewhere, four
    // pairs. Every store but the screen's last writes a few bytes beyond its
    // pixels, which the next store overwrites.
    auto eight_pixels = [&](std::size_t offset, std::uint8_t* rgb, auto exact) {
        if (planes_[3][offset] == 0) {
            const std::uint32_t keys = quad_key[0][planes_[0][offset]] | quad_key[1][planes_[1][offset]] |
                                       quad_key[2][planes_[2][offset]];
            std::memcpy(rgb, quad_rgb_[keys & 0xFFFF].data(), 16);
            std::memcpy(rgb + 12, quad_rgb_[keys >> 16].data(), exact ? 12 : 16);
        } else {
            const std::uint32_t pairs = pair_spread[0][planes_[0][offset]] | pair_spread[1][planes_[1][offset]] |
                                        pair_spread[2][planes_[2][offset]] | pair_spread[3][planes_[3][offset]];
            store_pair(rgb, pair_rgb[pairs & 0xFF], 8);
            store_pair(rgb + 6, pair_rgb[(pairs >> 8) & 0xFF], 8);
            store_pair(rgb + 12, pair_rgb[(pairs >> 16) & 0xFF], 8);
            store_pair(rgb + 18, pair_rgb[pairs >> 24], exact ? 6 : 8);
        }
    };
    constexpr std::size_t groups = screen_pixels / 8;
    for (std::size_t offset = 0; offset + 1 < groups; ++offset) {
        eight_pixels(offset, out.data() + 24 * offset, std::false_type{});
    }
    eight_pixels(groups - 1, out.data() + 24 * (groups - 1), std::true_type{});
}

}  // namespace ifsdrift::pc
