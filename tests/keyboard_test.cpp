// The PC keyboard table against the IBM PC BIOS keystroke codes, worked out
// here from the keyboard's rows and the BIOS's rules rather than copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/keyboard.hpp"

namespace ifsdrift::pc {
namespace {

// A BIOS keystroke word: scan code high, character low.
constexpr std::uint16_t word(std::uint8_t scan_code, std::uint8_t character) {
    return static_cast<std::uint16_t>(scan_code << 8 | character);
}

struct expected_row {
    std::string name;
    key k;
    modifier m;
    std::optional<std::uint16_t> bios;  // nothing: the BIOS buffers no keystroke
};

std::optional<std::uint16_t> table_word(key k, modifier m) {
    const std::optional<keystroke> got = bios_keystroke(k, m);
    if (!got) return std::nullopt;
    return word(got->scan_code, got->character);
}

const char* modifier_name(modifier m) {
    switch (m) {
    case modifier::none: return "alone";
    case modifier::shift: return "shift";
    case modifier::ctrl: return "ctrl";
    case modifier::alt: return "alt";
    }
    return "?";
}

constexpr modifier all_modifiers[] = {modifier::none, modifier::shift, modifier::ctrl, modifier::alt};

// The letters by keyboard row: each row's scan codes count up from its first
// key. Alone the small letter, Shift the capital, Ctrl the control code 1 ...
// 26, Alt 0 and the key's code.
std::vector<expected_row> letter_model() {
    struct row {
        std::string_view letters;
        std::uint8_t first;
    };
    const row rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    std::vector<expected_row> out;
    for (const row& r : rows) {
        for (std::size_t i = 0; i < r.letters.size(); ++i) {
            const char letter = r.letters[i];
            const auto code = static_cast<std::uint8_t>(r.first + i);
            const key k = static_cast<key>(letter - 'a');
            const std::string name(1, letter);
            out.push_back({name, k, modifier::none, word(code, static_cast<std::uint8_t>(letter))});
            out.push_back({name, k, modifier::shift, word(code, static_cast<std::uint8_t>(letter - 'a' + 'A'))});
            out.push_back({name, k, modifier::ctrl, word(code, static_cast<std::uint8_t>(letter - 'a' + 1))});
            out.push_back({name, k, modifier::alt, word(code, 0)});
        }
    }
    return out;
}

// The top row 1 ... 9, 0 has scan codes 2 ... 11; Alt gives 0 and 78h ... 81h;
// Ctrl gives a code only with 2 (NUL) and 6 (RS).
std::vector<expected_row> digit_model() {
    const std::string_view digits = "1234567890";
    const std::string_view shifted = "!@#$%^&*()";
    std::vector<expected_row> out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const key k = static_cast<key>(static_cast<int>(key::digit_1) + static_cast<int>(i));
        const auto code = static_cast<std::uint8_t>(2 + i);
        const std::string name(1, digits[i]);
        out.push_back({name, k, modifier::none, word(code, static_cast<std::uint8_t>(digits[i]))});
        out.push_back({name, k, modifier::shift, word(code, static_cast<std::uint8_t>(shifted[i]))});
        out.push_back({name, k, modifier::alt, word(static_cast<std::uint8_t>(0x78 + i), 0)});
        std::optional<std::uint16_t> ctrl;
        if (digits[i] == '2') ctrl = word(code, 0);
        if (digits[i] == '6') ctrl = word(code, 0x1E);
        out.push_back({name, k, modifier::ctrl, ctrl});
    }
    return out;
}

// F1 ... F10 are 3Bh ... 44h, with Shift from 54h, Ctrl from 5Eh, Alt from 68h;
// F11 and F12 (added with the enhanced keyboard) 85h, 86h, then by twos.
std::vector<expected_row> function_key_model() {
    std::vector<expected_row> out;
    for (int n = 1; n <= 12; ++n) {
        std::string name = "F";
        name += std::to_string(n);
        const std::uint8_t low[] = {0x3B, 0x54, 0x5E, 0x68};
        const std::uint8_t high[] = {0x85, 0x87, 0x89, 0x8B};
        for (int m = 0; m < 4; ++m) {
            const auto code = static_cast<std::uint8_t>(n <= 10 ? low[m] + n - 1 : high[m] + n - 11);
            out.push_back({name, function_key(n), all_modifiers[m], word(code, 0)});
        }
    }
    return out;
}

// The cursor and editing keys: 0 and the key's code alone or with Shift; Ctrl
// gives codes of its own; Alt gives the key's code plus 50h.
std::vector<expected_row> cursor_key_model() {
    struct cursor {
        const char* name;
        key k;
        std::uint8_t code, ctrl;
    };
    const cursor keys[] = {{"Home", key::home, 0x47, 0x77},      {"Up", key::up, 0x48, 0x8D},
                           {"PgUp", key::page_up, 0x49, 0x84},   {"Left", key::left, 0x4B, 0x73},
                           {"Right", key::right, 0x4D, 0x74},    {"End", key::end, 0x4F, 0x75},
                           {"Down", key::down, 0x50, 0x91},      {"PgDn", key::page_down, 0x51, 0x76},
                           {"Ins", key::insert, 0x52, 0x92},     {"Del", key::del, 0x53, 0x93}};
    std::vector<expected_row> out;
    for (const cursor& c : keys) {
        out.push_back({c.name, c.k, modifier::none, word(c.code, 0)});
        out.push_back({c.name, c.k, modifier::shift, word(c.code, 0)});
        out.push_back({c.name, c.k, modifier::ctrl, word(c.ctrl, 0)});
        out.push_back({c.name, c.k, modifier::alt, word(static_cast<std::uint8_t>(c.code + 0x50), 0)});
    }
    return out;
}

// Keys with a control character of their own, and Ctrl's other codes.
std::vector<expected_row> control_key_model() {
    return {
        {"Esc", key::escape, modifier::none, word(0x01, 27)},   {"Esc", key::escape, modifier::alt, word(0x01, 0)},
        {"Enter", key::enter, modifier::none, word(0x1C, 13)},  {"Enter", key::enter, modifier::ctrl, word(0x1C, 10)},
        {"Backspace", key::backspace, modifier::none, word(0x0E, 8)},
        {"Backspace", key::backspace, modifier::ctrl, word(0x0E, 127)},
        {"Tab", key::tab, modifier::none, word(0x0F, 9)},       {"Tab", key::tab, modifier::shift, word(0x0F, 0)},
        {"Space", key::space, modifier::ctrl, word(0x39, ' ')}, {"Space", key::space, modifier::alt, word(0x39, ' ')},
        {"[", key::left_bracket, modifier::ctrl, word(0x1A, 0x1B)},
        {"\\", key::backslash, modifier::ctrl, word(0x2B, 0x1C)},
        {"]", key::right_bracket, modifier::ctrl, word(0x1B, 0x1D)},
        {"-", key::minus, modifier::ctrl, word(0x0C, 0x1F)},    {"-", key::minus, modifier::alt, word(0x82, 0)},
        {"=", key::equals, modifier::ctrl, std::nullopt},       {"=", key::equals, modifier::alt, word(0x83, 0)},
        {";", key::semicolon, modifier::ctrl, std::nullopt},
        {"keypad 5", key::keypad_5, modifier::none, word(0x4C, '5')},
        {"keypad 8", key::keypad_8, modifier::alt, std::nullopt},
    };
}

TEST(pc_keyboard, the_table_gives_the_bios_keystrokes) {
    for (const auto& model : {letter_model(), digit_model(), function_key_model(), cursor_key_model(), control_key_model()}) {
        for (const expected_row& row : model) {
            SCOPED_TRACE(row.name + " " + modifier_name(row.m));
            EXPECT_EQ(table_word(row.k, row.m), row.bios);
        }
    }
}

TEST(pc_keyboard, print_screen_and_pause_never_reach_the_buffer) {
    for (const key k : {key::print_screen, key::pause}) {
        for (const modifier m : all_modifiers) EXPECT_FALSE(bios_keystroke(k, m).has_value());
        EXPECT_EQ(scan_code(k), 0);
    }
}

TEST(pc_keyboard, a_key_keeps_its_scan_code_except_where_the_bios_gives_a_code_of_its_own) {
    for (int i = 0; i < key_count; ++i) {
        const key k = static_cast<key>(i);
        const std::optional<keystroke> alone = bios_keystroke(k, modifier::none);
        if (!alone) continue;
        EXPECT_EQ(scan_code(k), alone->scan_code) << "key " << i;
        const std::optional<keystroke> shifted = bios_keystroke(k, modifier::shift);
        ASSERT_TRUE(shifted.has_value()) << "key " << i;  // Shift always gives a keystroke
    }
}

TEST(pc_keyboard, every_printable_character_has_its_key_in_the_main_block) {
    for (int c = 0; c < 256; ++c) {
        const std::optional<key> k = key_for_character(static_cast<std::uint8_t>(c));
        if (c < ' ' || c > '~') {
            EXPECT_FALSE(k.has_value()) << c;
            continue;
        }
        ASSERT_TRUE(k.has_value()) << c;
        EXPECT_FALSE(is_keypad(*k)) << c;
        const bool typed = bios_keystroke(*k, modifier::none)->character == c ||
                           bios_keystroke(*k, modifier::shift)->character == c;
        EXPECT_TRUE(typed) << c;
    }
}

// Every ASCII control character on a key of the main block: the keys that
// type it alone first (Esc, not Ctrl-[), else Ctrl and the key the BIOS gives
// it for, with that key's scan code; nothing for the other bytes.
TEST(control_characters, each_on_its_key) {
    struct control_case {
        std::uint8_t character;
        key k;
        modifier m;
    };
    const control_case cases[] = {
        {0x00, key::digit_2, modifier::ctrl},      {0x01, key::a, modifier::ctrl},
        {0x03, key::c, modifier::ctrl},            {0x08, key::backspace, modifier::none},
        {0x09, key::tab, modifier::none},          {0x0A, key::j, modifier::ctrl},
        {0x0D, key::enter, modifier::none},        {0x1A, key::z, modifier::ctrl},
        {0x1B, key::escape, modifier::none},       {0x1C, key::backslash, modifier::ctrl},
        {0x1D, key::right_bracket, modifier::ctrl}, {0x1E, key::digit_6, modifier::ctrl},
        {0x1F, key::minus, modifier::ctrl},        {0x7F, key::backspace, modifier::ctrl},
    };
    for (const control_case& c : cases) {
        const std::optional<key_press> press = key_for_control_character(c.character);
        ASSERT_TRUE(press.has_value()) << int(c.character);
        EXPECT_EQ(press->k, c.k) << int(c.character);
        EXPECT_EQ(press->m, c.m) << int(c.character);
    }
    for (int c = 0; c < 256; ++c) {
        const std::optional<key_press> press = key_for_control_character(static_cast<std::uint8_t>(c));
        if (c >= 0x20 && c != 0x7F) {
            EXPECT_FALSE(press.has_value()) << c;
            continue;
        }
        ASSERT_TRUE(press.has_value()) << c;
        EXPECT_FALSE(is_keypad(press->k)) << c;
        EXPECT_EQ(bios_keystroke(press->k, press->m)->character, c);
    }
}

}  // namespace
}  // namespace ifsdrift::pc
