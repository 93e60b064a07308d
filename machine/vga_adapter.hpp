// The VGA adapter as the program's display code sees it: the Sequencer and
// Graphics Controller registers behind their I/O ports, the four bit planes
// behind the 128 KiB window at segment A000h, the latches, the sixteen palette
// registers and the border, and the DAC's 8-bit RGB for them. The planes as
// the monitor would show them are scan-out's (machine/scan_out.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ifsdrift::pc {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;
inline constexpr std::size_t screen_pixels = std::size_t{screen_width} * screen_height;
inline constexpr std::size_t bytes_per_line = screen_width / 8;
// The bytes of a plane that the 640 x 480 screen shows: 80 bytes x 480 lines.
inline constexpr std::size_t screen_plane_bytes = screen_pixels / 8;
inline constexpr std::size_t plane_bytes = 64 * 1024;      // each plane is 64 KiB
inline constexpr std::size_t window_bytes = 128 * 1024;    // A000:0000 ... B000:0000
inline constexpr int plane_count = 4;
inline constexpr int palette_registers = 16;

// I/O ports.
inline constexpr std::uint16_t sequencer_index_port = 0x3C4;
inline constexpr std::uint16_t sequencer_data_port = 0x3C5;
inline constexpr std::uint16_t graphics_index_port = 0x3CE;
inline constexpr std::uint16_t graphics_data_port = 0x3CF;

// Register indices.
namespace sequencer {
inline constexpr std::uint8_t map_mask = 0x02;  // bits 0-3: planes that take CPU writes
inline constexpr int register_count = 5;
}  // namespace sequencer

namespace graphics {
inline constexpr std::uint8_t set_reset = 0x00;         // bits 0-3: plane fill value for modes 0, 3
inline constexpr std::uint8_t enable_set_reset = 0x01;  // bits 0-3: mode 0 takes set/reset for these planes
inline constexpr std::uint8_t color_compare = 0x02;     // bits 0-3: read mode 1 reference colour
inline constexpr std::uint8_t data_rotate = 0x03;       // bits 0-2 rotate count, bits 3-4 logical function
inline constexpr std::uint8_t read_map_select = 0x04;   // bits 0-1: plane that read mode 0 returns
inline constexpr std::uint8_t mode = 0x05;              // bits 0-1 write mode, bit 3 read mode
inline constexpr std::uint8_t miscellaneous = 0x06;
inline constexpr std::uint8_t color_dont_care = 0x07;   // bits 0-3: planes read mode 1 compares
inline constexpr std::uint8_t bit_mask = 0x08;          // bits set: taken from the ALU, clear: from the latch
inline constexpr int register_count = 9;
}  // namespace graphics

// Logical functions of the Data Rotate register (bits 3-4).
enum class alu_function : std::uint8_t { replace = 0, and_latch = 1, or_latch = 2, xor_latch = 3 };

// Video modes the adapter knows.
inline constexpr std::uint8_t mode_text_80x25 = 0x03;
inline constexpr std::uint8_t mode_planar_640x480 = 0x12;

// Six-bit rgbRGB palette value to 8-bit RGB, as the DAC's default colour
// tables of the sixteen-colour modes give it.
std::array<std::uint8_t, 3> rgbrgb_to_rgb(std::uint8_t value);

class vga_adapter {
public:
    vga_adapter();

    // Port writes: a 16-bit write to an index port puts the index in the low
    // byte and the value in the high byte, as on the real bus.
    void out8(std::uint16_t port, std::uint8_t value);
    void out16(std::uint16_t port, std::uint16_t value);

    // CPU accesses to the window at A000h; offset 0 ... window_bytes - 1 (higher
    // bits are ignored). Wider accesses are byte accesses in ascending order.
    void write8(std::uint32_t offset, std::uint8_t value);
    void write16(std::uint32_t offset, std::uint16_t value);
    void write32(std::uint32_t offset, std::uint32_t value);
    std::uint8_t read8(std::uint32_t offset);
    std::uint16_t read16(std::uint32_t offset);
    std::uint32_t read32(std::uint32_t offset);

    // String stores of 32-bit words (rep stosd / rep movsd) from offset on.
    void fill32(std::uint32_t offset, std::uint32_t value, std::size_t count);
    void copy32(std::uint32_t offset, std::span<const std::uint8_t> bytes);

    // What the video BIOS does to the adapter.
    // A mode set loads the mode's register values and palette and, unless
    // told otherwise, clears the planes.
    void set_mode(std::uint8_t mode, bool clear_memory = true);
    void set_palette_register(int index, std::uint8_t value);
    void set_border(std::uint8_t value);

    std::uint8_t current_mode() const { return mode_; }
    std::uint8_t palette_register(int index) const { return palette_[index]; }
    std::uint8_t border() const { return border_; }
    std::uint8_t sequencer_register(int index) const { return sequencer_[index]; }
    std::uint8_t graphics_register(int index) const { return graphics_[index]; }
    std::uint32_t latches() const { return latch_; }  // byte p holds plane p
    std::span<const std::uint8_t, plane_bytes> plane(int p) const { return planes_[p]; }

    // The 8-bit RGB of a colour index through the palette and the DAC, and of
    // the border.
    std::array<std::uint8_t, 3> index_rgb(int index) const;
    std::array<std::uint8_t, 3> border_rgb() const;
    // Counts how many writes changed the planes; hosts use it to skip
    // presenting a screen that has not changed.
    std::uint64_t generation() const { return generation_; }

private:
    void write_sequencer(std::uint8_t index, std::uint8_t value);
    void write_graphics(std::uint8_t index, std::uint8_t value);
    void derive_write_path();
    void store(std::uint32_t address, std::uint32_t planes_value);
    bool plain_copy() const;

    std::array<std::array<std::uint8_t, plane_bytes>, plane_count> planes_{};
    std::array<std::uint8_t, sequencer::register_count> sequencer_{};
    std::array<std::uint8_t, graphics::register_count> graphics_{};
    std::uint8_t sequencer_index_ = 0;
    std::uint8_t graphics_index_ = 0;
    std::uint32_t latch_ = 0;
    std::uint8_t mode_ = mode_text_80x25;
    std::array<std::uint8_t, palette_registers> palette_{};
    std::uint8_t border_ = 0;
    std::uint64_t generation_ = 0;

    // Derived whenever a register changes, so that the write path only combines
    // 32-bit words (byte p of each word belongs to plane p).
    std::uint32_t map_mask_word_ = 0;          // 0xFF in each enabled plane's byte
    std::uint32_t set_reset_word_ = 0;         // 0xFF where set/reset has a one
    std::uint32_t enable_set_reset_word_ = 0;  // 0xFF where set/reset is enabled
    std::uint32_t bit_mask_word_ = 0;          // bit mask repeated in every byte
    int rotate_count_ = 0;
    alu_function function_ = alu_function::replace;
    int write_mode_ = 0;
    int read_mode_ = 0;
};

}  // namespace ifsdrift::pc
