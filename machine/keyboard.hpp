// The PC keyboard: its keys by position, and the keystroke (character and
// scan code) the BIOS buffers for each key with each modifier. Hosts map their
// own keys onto these positions; none of them knows a scan code.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/dos_console.hpp"

namespace ifsdrift::pc {

// The keys of a US 102-key PC keyboard. Letters, digits (1 ... 9, then 0, as
// on the top row) and F1 ... F12 are in order, so hosts may count through them.
enum class key : std::uint8_t {
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    digit_1, digit_2, digit_3, digit_4, digit_5, digit_6, digit_7, digit_8, digit_9, digit_0,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    escape, minus, equals, backspace, tab, left_bracket, right_bracket, enter, semicolon, apostrophe, grave,
    backslash, comma, period, slash, space,
    non_us_backslash,  // the 102nd key, left of Z
    // The cursor and editing block.
    insert, del, home, end, page_up, page_down, up, down, left, right,
    // The keypad.
    keypad_0, keypad_1, keypad_2, keypad_3, keypad_4, keypad_5, keypad_6, keypad_7, keypad_8, keypad_9,
    keypad_period, keypad_divide, keypad_multiply, keypad_minus, keypad_plus, keypad_enter,
    // Keys the BIOS acts on itself: they never reach the type-ahead buffer.
    print_screen, pause,
};
inline constexpr int key_count = static_cast<int>(key::pause) + 1;

// The modifier that decides the keystroke; with several held, Alt wins over
// Ctrl and Ctrl over Shift, as in the BIOS.
enum class modifier : std::uint8_t { none, shift, ctrl, alt };
inline constexpr int modifier_count = 4;

// The keystroke the BIOS buffers for the key with the modifier, or nothing
// where it buffers none (Ctrl+1, Alt with a keypad digit, Print Screen).
// These are the enhanced keyboard's codes as DOS reads them: the grey cursor
// keys give character 0, the keypad's Enter and / the codes of Enter and /.
// The keypad's digits and point are given with Num Lock on.
std::optional<keystroke> bios_keystroke(key k, modifier m);

// The scan code of the key's keystrokes (the key's position), 0 for a key
// that buffers none.
std::uint8_t scan_code(key k);

// F1 ... F12.
constexpr key function_key(int n) { return static_cast<key>(static_cast<int>(key::f1) + n - 1); }

constexpr bool is_keypad(key k) { return k >= key::keypad_0 && k <= key::keypad_enter; }

// A key whose keystroke alone is not a printable character (Esc, Enter, Tab,
// Backspace, the function, cursor and editing keys): hosts take its keystroke
// from its position with every modifier, not from the text it makes.
bool is_keystroke_key(key k);

// The keypad with Num Lock off: the cursor or editing key a digit or the
// point is labelled with; nothing for the other keys (and the keypad's 5).
std::optional<key> keypad_cursor_key(key k);

// The key of the main block that types the printable ASCII character c, alone
// or with Shift, on a US layout; nothing for another byte.
std::optional<key> key_for_character(std::uint8_t c);

// A key with the modifier that decides its keystroke.
struct key_press {
    key k;
    modifier m;
};

// The key that types the ASCII control character c (0x00 ... 0x1F, 0x7F):
// the key of the main block that types it alone (Backspace, Tab, Enter,
// Esc), else the first in the table that types it with Ctrl (Ctrl-A ...
// Ctrl-Z, Ctrl-@ on the 2, Ctrl-\, Ctrl-], Ctrl-^ on the 6, Ctrl-_ on the
// minus, DEL on Backspace); nothing for another byte.
std::optional<key_press> key_for_control_character(std::uint8_t c);

}  // namespace ifsdrift::pc
