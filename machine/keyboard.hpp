// The PC keyboard as the BIOS reports it: scan codes of the keys that have no
// character, and the keys that have a name on a host's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/dos_console.hpp"

namespace ifsdrift::pc::scan {

inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t backspace = 0x0E;
inline constexpr std::uint8_t tab = 0x0F;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t space = 0x39;
inline constexpr std::uint8_t f1 = 0x3B;  // F1 ... F10 follow one another
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;

// The scan code of F1 ... F12.
constexpr std::uint8_t function_key(int n) {
    return n <= 10 ? static_cast<std::uint8_t>(f1 + n - 1) : static_cast<std::uint8_t>(f11 + n - 11);
}

}  // namespace ifsdrift::pc::scan

namespace ifsdrift::pc {

// "space", "esc", "enter", "tab", "backspace", "f1" ... "f12", "up", "down",
// "left", "right", "home", "end", "pgup", "pgdn", "ins", "del" (any case) as
// the keystroke the BIOS would buffer; nothing for another name.
std::optional<keystroke> named_key(std::string_view name);

}  // namespace ifsdrift::pc
