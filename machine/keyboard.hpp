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

// F1 ... F12 with Shift, Ctrl or Alt held: each its own scan code, no character.
constexpr std::uint8_t shift_function_key(int n) {
    return n <= 10 ? static_cast<std::uint8_t>(0x54 + n - 1) : static_cast<std::uint8_t>(0x87 + n - 11);
}
constexpr std::uint8_t ctrl_function_key(int n) {
    return n <= 10 ? static_cast<std::uint8_t>(0x5E + n - 1) : static_cast<std::uint8_t>(0x89 + n - 11);
}
constexpr std::uint8_t alt_function_key(int n) {
    return n <= 10 ? static_cast<std::uint8_t>(0x68 + n - 1) : static_cast<std::uint8_t>(0x8B + n - 11);
}

// The scan code of the letter key A ... Z (either case, 0 for anything else).
// Alt+letter arrives as character 0 and this code; Ctrl+letter as the control
// code and this code.
constexpr std::uint8_t letter_key(char letter) {
    constexpr std::uint8_t codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (letter >= 'a' && letter <= 'z') return codes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return codes[letter - 'A'];
    return 0;
}

// The scan code of the digit keys of the top row (1 ... 9, then 0), and what
// Alt gives with them: character 0 and a code of its own.
constexpr std::uint8_t digit_key(int digit) { return static_cast<std::uint8_t>(digit == 0 ? 0x0B : 0x01 + digit); }
constexpr std::uint8_t alt_digit_key(int digit) { return static_cast<std::uint8_t>(digit == 0 ? 0x81 : 0x77 + digit); }

}  // namespace ifsdrift::pc::scan

namespace ifsdrift::pc {

// "space", "esc", "enter", "tab", "backspace", "f1" ... "f12", "up", "down",
// "left", "right", "home", "end", "pgup", "pgdn", "ins", "del" (any case) as
// the keystroke the BIOS would buffer; nothing for another name.
std::optional<keystroke> named_key(std::string_view name);

}  // namespace ifsdrift::pc
