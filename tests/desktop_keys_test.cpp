// The desktop host's keyboard: host key presses and text input as the
// keystrokes DOS would deliver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/desktop/key_mapping.hpp"

namespace ifsdrift::desktop {
namespace {

// Builds what SDL would report for one key press. The scancode is the key's place on the keyboard
// and sym what the layout makes of it, so a test can set the two apart, as in the row with A on
// the Q key. Leaving out mod means no modifier and no lock.
SDL_Keysym keysym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym k{};
    k.scancode = scancode;
    k.sym = sym;
    k.mod = mod;
    return k;
}

// One row of the table: a key press and what map_key_press must make of it. How much of a row is
// checked depends on its meaning: a keystroke is held to both character and scan code, text to the
// scan code alone, and the rest to neither, so the zeros in those rows claim nothing.
struct key_case {
    const char* name;
    SDL_Keysym keysym;
    key_meaning meaning;
    std::uint8_t character;
    // Can depend on the modifier as well as the key: F1 is 0x3B plain, 0x54 with Shift and 0x5E
    // with Ctrl.
    std::uint8_t scan_code;
};

// Short for Num Lock being on, which decides what a keypad key means: keypad 8 is text with it,
// and the up arrow's keystroke, 0 and 0x48, without it.
constexpr Uint16 num = KMOD_NUM;

// Rows stand alone, so a new one can go anywhere. For Ctrl with a letter the character is the
// letter's place in the alphabet: C gives 3, Z gives 26. The layout's letter decides, so sym A on
// the Q key gives 1 with scan code 0x10. Where sym is no Latin letter, as 0x430 is not, the
// physical key stands in: F gives 6.
const key_case key_cases[] = {
    // Modifiers and locks alone deliver nothing.
    {"left shift", keysym(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), key_meaning::none, 0, 0},
    {"right ctrl", keysym(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), key_meaning::none, 0, 0},
    {"left alt", keysym(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), key_meaning::none, 0, 0},
    {"super", keysym(SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI), key_meaning::none, 0, 0},
    {"caps lock", keysym(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), key_meaning::none, 0, 0},
    {"num lock", keysym(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, num), key_meaning::none, 0, 0},
    {"scroll lock", keysym(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK), key_meaning::none, 0, 0},
    // Printable keys wait for their text, which gets the key's scan code.
    {"letter", keysym(SDL_SCANCODE_A, SDLK_a), key_meaning::text, 0, 0x1E},
    {"shifted letter", keysym(SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT), key_meaning::text, 0, 0x10},
    {"digit", keysym(SDL_SCANCODE_1, SDLK_1), key_meaning::text, 0, 0x02},
    {"space", keysym(SDL_SCANCODE_SPACE, SDLK_SPACE), key_meaning::text, 0, 0x39},
    {"AltGr with a letter", keysym(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), key_meaning::text, 0, 0x10},
    {"keypad digit with Num Lock", keysym(SDL_SCANCODE_KP_8, SDLK_KP_8, num), key_meaning::text, 0, 0x48},
    // Keys with a character of their own, and their scan code.
    {"escape", keysym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), key_meaning::keystroke, 27, 0x01},
    {"enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN), key_meaning::keystroke, 13, 0x1C},
    {"keypad enter", keysym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, num), key_meaning::keystroke, 13, 0x1C},
    {"backspace", keysym(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), key_meaning::keystroke, 8, 0x0E},
    {"tab", keysym(SDL_SCANCODE_TAB, SDLK_TAB), key_meaning::keystroke, 9, 0x0F},
    {"shift tab", keysym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), key_meaning::keystroke, 0, 0x0F},
    // Function and cursor keys: 0 and the scan code.
    {"F1", keysym(SDL_SCANCODE_F1, SDLK_F1), key_meaning::keystroke, 0, 0x3B},
    {"F10", keysym(SDL_SCANCODE_F10, SDLK_F10), key_meaning::keystroke, 0, 0x44},
    {"F11", keysym(SDL_SCANCODE_F11, SDLK_F11), key_meaning::keystroke, 0, 0x85},
    {"F12", keysym(SDL_SCANCODE_F12, SDLK_F12), key_meaning::keystroke, 0, 0x86},
    {"shift F1", keysym(SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT), key_meaning::keystroke, 0, 0x54},
    {"ctrl F1", keysym(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL), key_meaning::keystroke, 0, 0x5E},
    {"alt F10", keysym(SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT), key_meaning::keystroke, 0, 0x71},
    {"alt F12", keysym(SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT), key_meaning::keystroke, 0, 0x8C},
    {"up", keysym(SDL_SCANCODE_UP, SDLK_UP), key_meaning::keystroke, 0, 0x48},
    {"down", keysym(SDL_SCANCODE_DOWN, SDLK_DOWN), key_meaning::keystroke, 0, 0x50},
    {"left", keysym(SDL_SCANCODE_LEFT, SDLK_LEFT), key_meaning::keystroke, 0, 0x4B},
    {"right", keysym(SDL_SCANCODE_RIGHT, SDLK_RIGHT), key_meaning::keystroke, 0, 0x4D},
    {"home", keysym(SDL_SCANCODE_HOME, SDLK_HOME), key_meaning::keystroke, 0, 0x47},
    {"end", keysym(SDL_SCANCODE_END, SDLK_END), key_meaning::keystroke, 0, 0x4F},
    {"page up", keysym(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), key_meaning::keystroke, 0, 0x49},
    {"page down", keysym(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), key_meaning::keystroke, 0, 0x51},
    {"insert", keysym(SDL_SCANCODE_INSERT, SDLK_INSERT), key_meaning::keystroke, 0, 0x52},
    {"delete", keysym(SDL_SCANCODE_DELETE, SDLK_DELETE), key_meaning::keystroke, 0, 0x53},
    {"ctrl left", keysym(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), key_meaning::keystroke, 0, 0x73},
    {"alt home", keysym(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LALT), key_meaning::keystroke, 0, 0x97},
    {"keypad 8 without Num Lock", keysym(SDL_SCANCODE_KP_8, SDLK_KP_8), key_meaning::keystroke, 0, 0x48},
    {"keypad . without Num Lock", keysym(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), key_meaning::keystroke, 0, 0x53},
    // Ctrl+letter: the control code, by the layout's letter.
    {"ctrl c", keysym(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), key_meaning::keystroke, 3, 0x2E},
    {"ctrl shift z", keysym(SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL | KMOD_LSHIFT), key_meaning::keystroke, 26, 0x2C},
    {"ctrl a where A is on the Q key", keysym(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), key_meaning::keystroke, 1, 0x10},
    {"ctrl on a Cyrillic layout", keysym(SDL_SCANCODE_F, 0x430, KMOD_LCTRL), key_meaning::keystroke, 6, 0x21},
    {"ctrl [", keysym(SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL), key_meaning::keystroke, 0x1B, 0x1A},
    {"ctrl enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), key_meaning::keystroke, 10, 0x1C},
    {"ctrl digit", keysym(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), key_meaning::ignored, 0, 0},
    // Alt+key: 0 and a scan code, the letter's own or one of Alt's.
    {"alt a", keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), key_meaning::keystroke, 0, 0x1E},
    {"alt z", keysym(SDL_SCANCODE_Z, SDLK_z, KMOD_LALT), key_meaning::keystroke, 0, 0x2C},
    {"alt 1", keysym(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), key_meaning::keystroke, 0, 0x78},
    {"alt 0", keysym(SDL_SCANCODE_0, SDLK_0, KMOD_LALT), key_meaning::keystroke, 0, 0x81},
    {"alt -", keysym(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LALT), key_meaning::keystroke, 0, 0x82},
    {"alt escape", keysym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT), key_meaning::keystroke, 0, 0x01},
    {"alt keypad digit", keysym(SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_LALT | num), key_meaning::ignored, 0, 0},
    // The host's own keys.
    {"alt enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), key_meaning::toggle_fullscreen, 0, 0},
    {"right alt enter", keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT), key_meaning::toggle_fullscreen, 0, 0},
    {"alt keypad enter", keysym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LALT), key_meaning::toggle_fullscreen, 0, 0},
    {"ctrl break", keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), key_meaning::break_request, 0, 0},
    {"pause", keysym(SDL_SCANCODE_PAUSE, SDLK_PAUSE), key_meaning::none, 0, 0},
};

// Runs the rows through map_key_press, which gets the key press alone, without a key_translator.
// The checks are expectations rather than assertions, so one wrong row does not hide the rows
// after it.
TEST(key_mapping, each_key_press_means_what_dos_would_make_of_it) {
    for (const key_case& c : key_cases) {
        SCOPED_TRACE(c.name);
        const key_press press = map_key_press(c.keysym);
        EXPECT_EQ(press.meaning, c.meaning);
        if (c.meaning == key_meaning::keystroke) {
            EXPECT_EQ(press.key.character, c.character);
        }
        if (c.meaning == key_meaning::keystroke || c.meaning == key_meaning::text) {
            EXPECT_EQ(press.key.scan_code, c.scan_code);
        }
    }
}

// Turns keystrokes into pairs of character and scan code, in the order they came. As ints they
// compare with a plain list and print as numbers when a test fails, where 8-bit values would print
// as characters.
std::vector<std::pair<int, int>> as_pairs(const std::vector<pc::keystroke>& keys) {
    std::vector<std::pair<int, int>> pairs;
    for (const pc::keystroke k : keys) pairs.emplace_back(k.character, k.scan_code);
    return pairs;
}

using pairs = std::vector<std::pair<int, int>>;

// The calls go to one translator, which remembers the last key between key_down and text_input.
// The character comes from the text and the scan code from the key before it.
TEST(key_translator, text_after_a_printable_key_carries_its_scan_code) {
    key_translator keys;
    EXPECT_EQ(keys.key_down(keysym(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)).meaning, key_meaning::none);
    EXPECT_EQ(keys.key_down(keysym(SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT)).meaning, key_meaning::text);
    // 0x12 is the scan code of E, the key pressed last, not that of the Shift key pressed before
    // it.
    EXPECT_EQ(as_pairs(keys.text_input("E")), (pairs{{'E', 0x12}}));
    // An autorepeat is another key press and another text.
    keys.key_down(keysym(SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT));
    EXPECT_EQ(as_pairs(keys.text_input("E")), (pairs{{'E', 0x12}}));
}

// SDL can send text for a key press that has already been dealt with. Were it passed on, Alt+A
// would reach the program twice, once as 0 with scan code 0x1E and again as a plain a.
TEST(key_translator, a_key_that_delivered_a_keystroke_types_no_text) {
    key_translator keys;
    EXPECT_EQ(keys.key_down(keysym(SDL_SCANCODE_A, SDLK_a, KMOD_LALT)).meaning, key_meaning::keystroke);
    EXPECT_TRUE(keys.text_input("a").empty());
    // An ignored key delivers no keystroke, yet its text has to be dropped as well, or Ctrl+1
    // would type a 1.
    EXPECT_EQ(keys.key_down(keysym(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL)).meaning, key_meaning::ignored);
    EXPECT_TRUE(keys.text_input("1").empty());
    // The next printable key types again.
    keys.key_down(keysym(SDL_SCANCODE_B, SDLK_b));
    EXPECT_EQ(as_pairs(keys.text_input("b")), (pairs{{'b', 0x30}}));
}

// The text arrives as UTF-8 and leaves as one keystroke per character. The first text uses up the
// scan code of the key press, so the later calls, with no key_down before them, expect 0.
TEST(key_translator, text_of_a_layout_arrives_in_the_pc_code_page) {
    key_translator keys;
    keys.key_down(keysym(SDL_SCANCODE_2, 0xE9));  // the é key of a French layout
    // The two bytes C3 A9 are one character, é, which is 0x82 in code page 437; 0x03 is the scan
    // code of the key that a US keyboard labels 2.
    EXPECT_EQ(as_pairs(keys.text_input("\xC3\xA9")), (pairs{{0x82, 0x03}}));
    // Text that comes in one piece (an input method) has no key of its own.
    EXPECT_EQ(as_pairs(keys.text_input("\xC3\xBC" "a")), (pairs{{0x81, 0}, {'a', 0}}));
    // A character the code page lacks still reaches the program.
    EXPECT_EQ(as_pairs(keys.text_input("\xE2\x82\xAC")), (pairs{{'?', 0}}));
    // Control characters come from key presses, never from text; broken UTF-8 is skipped.
    EXPECT_EQ(as_pairs(keys.text_input("\r\x7F\xC3")), pairs{});
}

TEST(code_page_437, maps_the_characters_a_keyboard_types) {
    // A character without a mapping is expected to become a question mark. U+2500 is among them
    // although code page 437 has that line-drawing character: the mapping covers what a keyboard
    // types. The no-break space goes to 0xFF.
    const std::pair<char32_t, int> cases[] = {{U' ', 0x20}, {U'~', 0x7E}, {U'Ç', 0x80}, {U'ä', 0x84}, {U'ñ', 0xA4},
                                              {U'»', 0xAF}, {U'ß', 0xE1}, {U'µ', 0xE6}, {U'±', 0xF1}, {U'°', 0xF8},
                                              {U'²', 0xFD}, {U'\u00A0', 0xFF}, {U'€', '?'}, {U'\u2500', '?'}};
    for (const auto& [character, code] : cases) EXPECT_EQ(code_page_437(character), code) << "U+" << std::hex << static_cast<std::uint32_t>(character);
}

}  // namespace
}  // namespace ifsdrift::desktop
