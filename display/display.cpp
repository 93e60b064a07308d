#include "display/display.hpp"

namespace ifsdrift {
namespace {

constexpr std::uint16_t gc_write_mode_2 = 0x0205;        // Mode: write mode 2
constexpr std::uint16_t gc_write_mode_3 = 0x0305;        // Mode: write mode 3
constexpr std::uint16_t gc_set_reset_all = 0x0F00;       // Set/Reset: ones for all planes
constexpr std::uint16_t gc_enable_set_reset_all = 0x0F01;
constexpr std::uint16_t gc_rotate_or = 0x1003;           // Data Rotate: OR, no rotation
constexpr std::uint16_t seq_map_mask = 0x0002;           // Map Mask; the plane bits go in the high byte

}  // namespace

void display_open(pc::machine& pc) {
    pc.bios.int10(pc::int10_set_mode | pc::mode_planar_640x480);
    pc.vga.out16(pc::graphics_index_port, gc_write_mode_2);
    // In write mode 2 a zero sets all four planes of every pixel to colour 0.
    pc.vga.fill32(0, 0, pc::screen_plane_bytes / 4);
    // Reading loads the latches with the zeros just written.
    static_cast<void>(pc.vga.read16(0));
    pc.vga.out16(pc::graphics_index_port, gc_write_mode_3);
    pc.vga.out16(pc::graphics_index_port, gc_set_reset_all);
    pc.vga.out16(pc::graphics_index_port, gc_enable_set_reset_all);
    pc.vga.out16(pc::graphics_index_port, gc_rotate_or);
}

void display_set_palette(pc::machine& pc) { pc.bios.int10(pc::int10_set_all_palette_registers, palette_table); }

void display_upload(pc::machine& pc, int plane, std::span<const std::uint8_t, pc::screen_plane_bytes> buffer) {
    pc.vga.out16(pc::sequencer_index_port, static_cast<std::uint16_t>(seq_map_mask | (0x100 << plane)));
    pc.vga.copy32(0, buffer);
}

void display_close(pc::machine& pc) { pc.bios.int10(pc::int10_set_mode | pc::mode_text_80x25); }

}  // namespace ifsdrift
