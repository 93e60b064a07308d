#include "machine/video_bios.hpp"

namespace ifsdrift::pc {

void video_bios::int10(std::uint16_t ax, std::span<const std::uint8_t> es_dx) {
    if ((ax & 0xFF00) == int10_set_mode) {
        // AL bit 7 asks to keep display memory as it is.
        vga_.set_mode(static_cast<std::uint8_t>(ax & 0x7F), (ax & 0x80) == 0);
        return;
    }
    if (ax == int10_set_all_palette_registers) {
        if (es_dx.size() < palette_block_bytes) return;
        for (int i = 0; i < palette_registers; ++i) vga_.set_palette_register(i, es_dx[i]);
        vga_.set_border(es_dx[palette_registers]);
    }
}

}  // namespace ifsdrift::pc
