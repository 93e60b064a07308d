/*
 * Models the adapter's four bit planes and the registers that steer CPU access to them. Port
 * writes store raw register values, and derive_write_path turns these into 32-bit words with one
 * byte lane a plane, so that write8 can work on all planes at once. Reads load the latches, which
 * later writes may mix in, so the order of reads and writes matters. Wider accesses are split into
 * bytes; fill32 and copy32 take shortcuts only where the result is the same. Stores and colour
 * changes advance generation_.
 */
#include "machine/vga_adapter.hpp"

#include <bit>
#include <cstring>

namespace ifsdrift::pc {
namespace {

// Masking wraps an offset correctly only while plane_bytes is a power of two.
constexpr std::uint32_t address_mask = plane_bytes - 1;  // the window aliases onto the planes

// The palette that a mode set loads: the standard EGA colours.
constexpr std::array<std::uint8_t, palette_registers> default_palette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// One byte repeated in all four planes' lanes.
constexpr std::uint32_t spread(std::uint8_t byte) { return byte * 0x01010101u; }

// Bits 0-3 of a nibble, each widened to a whole plane lane of 0x00 or 0xFF.
constexpr std::uint32_t expand_nibble(std::uint8_t nibble) {
    // For example, 0x05 selects planes 0 and 2 and gives 0x00FF00FF.
    std::uint32_t word = 0;
    for (int p = 0; p < plane_count; ++p) {
        if (nibble & (1u << p)) word |= 0xFFu << (8 * p);
    }
    return word;
}

}  // namespace

// Going through set_mode gives the registers and the words derived from them matching values from
// the start.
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

// The low byte goes out first because it selects the register that the high byte, at the next
// port, then fills: 0x0F02 selects index 2 and writes 0x0F to it.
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

// The write path uses these derived values, not the registers, so this must run after every change
// to either register array. In data_rotate the low three bits are the rotate count and the next
// two the function: 0x0B gives count 3 and function 1.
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


// Planes outside the map mask keep their byte. The address must already be wrapped; write8 does
// that.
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
    // Bits where the mask is 0 come from the latches, not from memory: value 0xFF, mask 0x0F and
    // latch 0xA0 give 0xAF in that plane. A caller that wants to keep neighbouring pixels must
    // read the byte first.
    auto masked = [this](std::uint32_t value, std::uint32_t mask) {
        return (value & mask) | (latch_ & ~mask);
    };
    const std::uint8_t rotated = std::rotr(data, rotate_count_);
    std::uint32_t value = 0;
    switch (write_mode_) {
    case 0:  // rotated data, or set/reset where enabled, through the ALU and the bit mask
        // Chosen plane by plane: a plane enabled for set/reset takes its solid 0x00 or 0xFF, the
        // others the rotated byte.
        value = (spread(rotated) & ~enable_set_reset_word_) | (set_reset_word_ & enable_set_reset_word_);
        value = masked(combine(value), bit_mask_word_);
        break;
    case 1:  // the latches, unchanged
        // Function, bit mask and CPU data play no part here, so one read and one write copy eight
        // pixels in all the enabled planes.
        value = latch_;
        break;
    case 2:  // data bits 0-3 fill their planes, through the ALU and the bit mask
        value = masked(combine(expand_nibble(data & 0x0F)), bit_mask_word_);
        break;
    case 3:  // set/reset through the ALU; the rotated data ANDed with the bit mask is the mask
        // Here the CPU byte picks pixels instead of supplying them: rotated data 0xF0 with bit
        // mask 0x3C changes only the pixels in 0x30.
        value = masked(combine(set_reset_word_), spread(rotated) & bit_mask_word_);
        break;
    }
    // Wrapping each byte here lets a wider write run past the end of the planes and continue at
    // their start.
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
    // All four latches are loaded in either read mode, even though mode 0 returns a single plane.
    latch_ = 0;
    for (int p = 0; p < plane_count; ++p) latch_ |= std::uint32_t{planes_[p][address]} << (8 * p);
    if (read_mode_ == 0) {
        return planes_[graphics_[graphics::read_map_select] & 0x03][address];
    }
    // Read mode 1: a one for each pixel whose colour matches Color Compare in
    // the planes that Color Don't Care selects.
    const std::uint32_t care = expand_nibble(graphics_[graphics::color_dont_care] & 0x0F);
    // A plane whose care bit is 0 cannot differ, so with no plane selected every pixel matches and
    // the read returns 0xFF.
    const std::uint32_t differ = (latch_ ^ expand_nibble(graphics_[graphics::color_compare] & 0x0F)) & care;
    const auto any = static_cast<std::uint8_t>(differ | differ >> 8 | differ >> 16 | differ >> 24);
    return static_cast<std::uint8_t>(~any);
}

// The low byte is read first, so the latches end up holding the planes at offset + 1; after read32
// they hold those at offset + 3.
std::uint16_t vga_adapter::read16(std::uint32_t offset) {
    const std::uint16_t low = read8(offset);
    return static_cast<std::uint16_t>(low | read8(offset + 1) << 8);
}

std::uint32_t vga_adapter::read32(std::uint32_t offset) {
    const std::uint32_t low = read16(offset);
    return low | std::uint32_t{read16(offset + 2)} << 16;
}

// Tells whether write8 would store each data byte unchanged in the enabled planes, which copy32
// relies on. Latches and set/reset bits of disabled planes are ignored, as nothing is stored
// there.
bool vga_adapter::plain_copy() const {
    if (rotate_count_ != 0 || bit_mask_word_ != 0xFFFFFFFFu) return false;
    const bool latches_clear = (latch_ & map_mask_word_) == 0;
    switch (write_mode_) {
    case 0:
        if ((enable_set_reset_word_ & map_mask_word_) != 0) return false;
        // With clear latches, OR and XOR leave the data as it is, while AND would turn it into 0.
        return function_ == alu_function::replace ||
               (latches_clear && function_ != alu_function::and_latch);
    case 3:
        // In mode 3 the data is the mask: ones under it and clear latches elsewhere reproduce the
        // data itself.
        return (set_reset_word_ & map_mask_word_) == map_mask_word_ && latches_clear &&
               function_ != alu_function::and_latch;
    default:
        return false;
    }
}

void vga_adapter::fill32(std::uint32_t offset, std::uint32_t value, std::size_t count) {
    const std::uint32_t address = offset & address_mask;
    const auto byte = static_cast<std::uint8_t>(value);
    // The shortcut needs four equal bytes, as in 0x55555555, and a range that does not wrap; count
    // 0 must stay out because 4 * count - 1 would underflow.
    if (count > 0 && value == byte * 0x01010101u && address + 4 * count <= plane_bytes) {
        // The latches and the registers do not change while a string is
        // stored, so every write of one byte value gives each plane the same
        // byte wherever it lands: the first write's, repeated.
        write8(offset, byte);
        for (int p = 0; p < plane_count; ++p) {
            if (map_mask_word_ & (0xFFu << (8 * p))) {
                std::memset(planes_[p].data() + address + 1, planes_[p][address], 4 * count - 1);
            }
        }
        // Together with the step made by write8, this advances the counter by 4 * count, as single
        // writes would.
        generation_ += 4 * count - 1;
        return;
    }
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
    // Zeroed registers select write mode 0 without rotation; the full map mask and bit mask then
    // let plain writes reach all planes and pixels. derive_write_path has to follow these
    // assignments.
    sequencer_.fill(0);
    sequencer_[sequencer::map_mask] = 0x0F;
    graphics_.fill(0);
    graphics_[graphics::bit_mask] = 0xFF;
    sequencer_index_ = 0;
    graphics_index_ = 0;
    latch_ = 0;
    palette_ = default_palette;
    border_ = 0;
    derive_write_path();
    ++generation_;
}

void vga_adapter::set_palette_register(int index, std::uint8_t value) {
    if (index < 0 || index >= palette_registers) return;
    palette_[index] = value & 0x3F;
    ++generation_;
}

void vga_adapter::set_border(std::uint8_t value) {
    border_ = value & 0x3F;
    ++generation_;
}

std::array<std::uint8_t, 3> rgbrgb_to_rgb(std::uint8_t value) {
    auto level = [value](int strong_bit, int weak_bit) {
        // The strong bit adds 42 and the weak bit 21, giving 0, 21, 42 or 63. For 0x14, red is 42
        // and green 21, which scale to 170 and 85, with blue 0.
        const int six_bit = ((value >> strong_bit) & 1) * 42 + ((value >> weak_bit) & 1) * 21;
        return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);  // round(v x 255 / 63)
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

// Only the low four bits of the index count, so 16 reads register 0 again.
std::array<std::uint8_t, 3> vga_adapter::index_rgb(int index) const { return rgbrgb_to_rgb(palette_[index & 0x0F]); }

std::array<std::uint8_t, 3> vga_adapter::border_rgb() const { return rgbrgb_to_rgb(border_); }

}  // namespace ifsdrift::pc
