#include "hosts/desktop/key_mapping.hpp"

#include <array>
#include <optional>

#include "machine/keyboard.hpp"

namespace ifsdrift::desktop {
namespace {

using pc::keystroke;
using pc::key;

// The PC key at an SDL position (US layout), if the PC has one there.
std::optional<key> pc_key(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<key>(static_cast<int>(key::a) + (scancode - SDL_SCANCODE_A));
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return static_cast<key>(static_cast<int>(key::digit_1) + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return pc::function_key(scancode - SDL_SCANCODE_F1 + 1);
    switch (scancode) {
    case SDL_SCANCODE_ESCAPE: return key::escape;
    case SDL_SCANCODE_MINUS: return key::minus;
    case SDL_SCANCODE_EQUALS: return key::equals;
    case SDL_SCANCODE_BACKSPACE: return key::backspace;
    case SDL_SCANCODE_TAB: return key::tab;
    case SDL_SCANCODE_LEFTBRACKET: return key::left_bracket;
    case SDL_SCANCODE_RIGHTBRACKET: return key::right_bracket;
    case SDL_SCANCODE_RETURN: return key::enter;
    case SDL_SCANCODE_SEMICOLON: return key::semicolon;
    case SDL_SCANCODE_APOSTROPHE: return key::apostrophe;
    case SDL_SCANCODE_GRAVE: return key::grave;
    case SDL_SCANCODE_BACKSLASH: return key::backslash;
    case SDL_SCANCODE_NONUSHASH: return key::backslash;  // the ISO key's place for it
    case SDL_SCANCODE_COMMA: return key::comma;
    case SDL_SCANCODE_PERIOD: return key::period;
    case SDL_SCANCODE_SLASH: return key::slash;
    case SDL_SCANCODE_SPACE: return key::space;
    case SDL_SCANCODE_NONUSBACKSLASH: return key::non_us_backslash;
    case SDL_SCANCODE_INSERT: return key::insert;
    case SDL_SCANCODE_DELETE: return key::del;
    case SDL_SCANCODE_HOME: return key::home;
    case SDL_SCANCODE_END: return key::end;
    case SDL_SCANCODE_PAGEUP: return key::page_up;
    case SDL_SCANCODE_PAGEDOWN: return key::page_down;
    case SDL_SCANCODE_UP: return key::up;
    case SDL_SCANCODE_DOWN: return key::down;
    case SDL_SCANCODE_LEFT: return key::left;
    case SDL_SCANCODE_RIGHT: return key::right;
    case SDL_SCANCODE_KP_0: return key::keypad_0;
    case SDL_SCANCODE_KP_1: return key::keypad_1;
    case SDL_SCANCODE_KP_2: return key::keypad_2;
    case SDL_SCANCODE_KP_3: return key::keypad_3;
    case SDL_SCANCODE_KP_4: return key::keypad_4;
    case SDL_SCANCODE_KP_5: return key::keypad_5;
    case SDL_SCANCODE_KP_6: return key::keypad_6;
    case SDL_SCANCODE_KP_7: return key::keypad_7;
    case SDL_SCANCODE_KP_8: return key::keypad_8;
    case SDL_SCANCODE_KP_9: return key::keypad_9;
    case SDL_SCANCODE_KP_PERIOD: return key::keypad_period;
    case SDL_SCANCODE_KP_DIVIDE: return key::keypad_divide;
    case SDL_SCANCODE_KP_MULTIPLY: return key::keypad_multiply;
    case SDL_SCANCODE_KP_MINUS: return key::keypad_minus;
    case SDL_SCANCODE_KP_PLUS: return key::keypad_plus;
    case SDL_SCANCODE_KP_ENTER: return key::keypad_enter;
    case SDL_SCANCODE_PRINTSCREEN: return key::print_screen;
    case SDL_SCANCODE_PAUSE: return key::pause;
    default: return std::nullopt;
    }
}

bool is_modifier_or_lock(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_MODE ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK;
}

key_press deliver(keystroke k) { return {key_meaning::keystroke, k}; }
key_press deliver(std::optional<keystroke> k) { return k ? deliver(*k) : key_press{key_meaning::ignored, {}}; }

// The key whose Ctrl code a key press gives: the layout's Latin letter, the
// position's letter where the layout's symbol is not one, or the US key of the
// layout's symbol ([, \, ], 6, -, 2 and space have Ctrl codes).
std::optional<key> ctrl_symbol_key(const SDL_Keysym& keysym, std::optional<key> position) {
    if (keysym.sym >= 'a' && keysym.sym <= 'z') return pc::key_for_character(static_cast<std::uint8_t>(keysym.sym));
    if (position && *position >= key::a && *position <= key::z) return position;
    if (keysym.sym < ' ' || keysym.sym > '~') return std::nullopt;
    // The symbol the US key types alone: a layout's ^ or _ is not Ctrl+6 or Ctrl+-.
    const auto symbol = static_cast<std::uint8_t>(keysym.sym);
    const std::optional<key> k = pc::key_for_character(symbol);
    if (!k || pc::bios_keystroke(*k, pc::modifier::none)->character != symbol) return std::nullopt;
    return k;
}

// Ctrl with a key of the main block: the control code by the layout's symbol,
// the scan code by the position.
key_press ctrl_key(const SDL_Keysym& keysym, std::optional<key> position) {
    const std::optional<key> symbol = ctrl_symbol_key(keysym, position);
    if (!symbol) return {key_meaning::ignored, {}};
    const std::optional<keystroke> code = pc::bios_keystroke(*symbol, pc::modifier::ctrl);
    if (!code) return {key_meaning::ignored, {}};
    return deliver({code->character, position ? pc::scan_code(*position) : std::uint8_t{0}});
}

pc::modifier deciding_modifier(bool shift, bool ctrl, bool alt) {
    return alt ? pc::modifier::alt : ctrl ? pc::modifier::ctrl : shift ? pc::modifier::shift : pc::modifier::none;
}

// Appends the code points of UTF-8 text; malformed bytes are skipped.
std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = (lead >> 7) == 0 ? 1 : (lead >> 5) == 0b110 ? 2 : (lead >> 4) == 0b1110 ? 3 : (lead >> 3) == 0b11110 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0b1111111 >> length);
        bool good = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = good && (next >> 6) == 0b10;
            c = (c << 6) | (next & 0b111111);
        }
        i += good ? length : 1;
        if (good) out.push_back(c);
    }
    return out;
}

// Code page 437 above 7Fh, where a keyboard can type it (the box-drawing
// characters B0h ... DFh are left out).
constexpr std::array<char16_t, 48> cp437_80 = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»'};
constexpr std::array<char16_t, 32> cp437_e0 = {
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0'};

}  // namespace

std::uint8_t pc_scan_code(SDL_Scancode scancode) {
    const std::optional<key> k = pc_key(scancode);
    return k ? pc::scan_code(*k) : 0;
}

key_press map_key_press(const SDL_Keysym& keysym) {
    const SDL_Scancode scancode = keysym.scancode;
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    // Only the left Alt: the right one is AltGr on many layouts, which types text.
    const bool alt = (keysym.mod & KMOD_LALT) != 0;
    const bool num_lock = (keysym.mod & KMOD_NUM) != 0;

    if (is_modifier_or_lock(scancode)) return {};
    if ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (keysym.mod & KMOD_ALT) != 0) {
        return {key_meaning::toggle_fullscreen, {}};
    }
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return {};

    std::optional<key> position = pc_key(scancode);
    if (position == key::pause) return {ctrl ? key_meaning::break_request : key_meaning::pause, {}};
    if (position == key::print_screen) return {alt ? key_meaning::none : key_meaning::print_screen, {}};  // Alt+PrtSc is SysRq
    if (position && !num_lock) {
        // The centre of the keypad is 0 and its scan code, whatever the modifiers.
        if (*position == key::keypad_5) return deliver({0, pc::scan_code(key::keypad_5)});
        if (const std::optional<key> cursor = pc::keypad_cursor_key(*position)) position = cursor;
    }
    const pc::modifier modifier = deciding_modifier(shift, ctrl, alt);
    if (position && pc::is_keystroke_key(*position)) return deliver(pc::bios_keystroke(*position, modifier));
    if (alt) {
        // Alt with keypad digits types a character code on a PC: not emulated.
        if (!position || pc::is_keypad(*position)) return {key_meaning::ignored, {}};
        return deliver(pc::bios_keystroke(*position, pc::modifier::alt));
    }
    if (ctrl) {
        if (position && pc::is_keypad(*position)) return {key_meaning::ignored, {}};
        return ctrl_key(keysym, position);
    }
    return {key_meaning::text, {0, position ? pc::scan_code(*position) : std::uint8_t{0}}};
}

std::uint8_t code_page_437(char32_t character) {
    if (character >= U' ' && character <= U'~') return static_cast<std::uint8_t>(character);
    for (std::size_t i = 0; i < cp437_80.size(); ++i) {
        if (cp437_80[i] == character) return static_cast<std::uint8_t>(128 + i);
    }
    for (std::size_t i = 0; i < cp437_e0.size(); ++i) {
        if (cp437_e0[i] == character) return static_cast<std::uint8_t>(224 + i);
    }
    return '?';
}

key_press key_translator::key_down(const SDL_Keysym& keysym) {
    const key_press press = map_key_press(keysym);
    switch (press.meaning) {
    case key_meaning::none:
        break;  // a modifier alone: the text of the key it modifies is still to come
    case key_meaning::text:
        text_wanted_ = true;
        text_scan_code_ = press.key.scan_code;
        break;
    default:
        text_wanted_ = false;
        break;
    }
    return press;
}

std::vector<pc::keystroke> key_translator::text_input(std::string_view utf8) {
    std::vector<pc::keystroke> keys;
    if (!text_wanted_) return keys;
    const std::vector<char32_t> characters = decode_utf8(utf8);
    for (char32_t c : characters) {
        // Text without a control character in it: those come from key presses.
        if (c < U' ' || c == U'\x7f') continue;
        const std::uint8_t scan_code = characters.size() == 1 ? text_scan_code_ : 0;
        keys.push_back({code_page_437(c), scan_code});
    }
    text_scan_code_ = 0;
    return keys;
}

}  // namespace ifsdrift::desktop
