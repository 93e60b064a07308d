// The video BIOS services of interrupt 10h that the program calls.
#pragma once

#include <cstdint>
#include <span>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::pc {

// Function numbers, as they stand in AX.
inline constexpr std::uint16_t int10_set_mode = 0x0000;               // AH = 00h, AL = mode
inline constexpr std::uint16_t int10_set_all_palette_registers = 0x1002;  // ES:DX -> 17 bytes
inline constexpr std::size_t palette_block_bytes = 17;                // sixteen registers, then the border

class video_bios {
public:
    explicit video_bios(vga_adapter& vga) : vga_(vga) {}

    // Interrupt 10h with AX and, where the function takes one, the block that
    // ES:DX points to. Functions it does not know are ignored, as the BIOS does.
    void int10(std::uint16_t ax, std::span<const std::uint8_t> es_dx = {});

private:
    vga_adapter& vga_;
};

}  // namespace ifsdrift::pc
