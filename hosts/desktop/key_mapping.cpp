#include "hosts/desktop/key_mapping.hpp"

#include <array>
#include <optional>

#include "machine/keyboard.hpp"

namespace ifsdrift::desktop {
namespace {

using pc::keystroke;

// A key whose code depends on the modifier held, as the BIOS tables give it.
struct special_key {
    SDL_Scancode scancode;
    keystroke plain, shifted, ctrl, alt;
};

constexpr std::array<special_key, 15> special_keys = {{
    {SDL_SCANCODE_ESCAPE, {27, 0x01}, {27, 0x01}, {27, 0x01}, {0, 0x01}},
    {SDL_SCANCODE_RETURN, {13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}},
    {SDL_SCANCODE_KP_ENTER, {13, 0x1C}, {13, 0x1C}, {10, 0x1C}, {0, 0x1C}},
    {SDL_SCANCODE_BACKSPACE, {8, 0x0E}, {8, 0x0E}, {127, 0x0E}, {0, 0x0E}},
    {SDL_SCANCODE_TAB, {9, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},
    {SDL_SCANCODE_HOME, {0, 0x47}, {0, 0x47}, {0, 0x77}, {0, 0x97}},
    {SDL_SCANCODE_UP, {0, 0x48}, {0, 0x48}, {0, 0x8D}, {0, 0x98}},
    {SDL_SCANCODE_PAGEUP, {0, 0x49}, {0, 0x49}, {0, 0x84}, {0, 0x99}},
    {SDL_SCANCODE_LEFT, {0, 0x4B}, {0, 0x4B}, {0, 0x73}, {0, 0x9B}},
    {SDL_SCANCODE_RIGHT, {0, 0x4D}, {0, 0x4D}, {0, 0x74}, {0, 0x9D}},
    {SDL_SCANCODE_END, {0, 0x4F}, {0, 0x4F}, {0, 0x75}, {0, 0x9F}},
    {SDL_SCANCODE_DOWN, {0, 0x50}, {0, 0x50}, {0, 0x91}, {0, 0xA0}},
    {SDL_SCANCODE_PAGEDOWN, {0, 0x51}, {0, 0x51}, {0, 0x76}, {0, 0xA1}},
    {SDL_SCANCODE_INSERT, {0, 0x52}, {0, 0x52}, {0, 0x92}, {0, 0xA2}},
    {SDL_SCANCODE_DELETE, {0, 0x53}, {0, 0x53}, {0, 0x93}, {0, 0xA3}},
}};

// The keypad with Num Lock off: the cursor keys it is labelled with.
std::optional<SDL_Scancode> keypad_cursor_key(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_KP_7: return SDL_SCANCODE_HOME;
    case SDL_SCANCODE_KP_8: return SDL_SCANCODE_UP;
    case SDL_SCANCODE_KP_9: return SDL_SCANCODE_PAGEUP;
    case SDL_SCANCODE_KP_4: return SDL_SCANCODE_LEFT;
    case SDL_SCANCODE_KP_6: return SDL_SCANCODE_RIGHT;
    case SDL_SCANCODE_KP_1: return SDL_SCANCODE_END;
    case SDL_SCANCODE_KP_2: return SDL_SCANCODE_DOWN;
    case SDL_SCANCODE_KP_3: return SDL_SCANCODE_PAGEDOWN;
    case SDL_SCANCODE_KP_0: return SDL_SCANCODE_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return SDL_SCANCODE_DELETE;
    default: return std::nullopt;
    }
}

bool is_modifier_or_lock(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_MODE ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK;
}

key_press deliver(keystroke key) { return {key_meaning::keystroke, key}; }

std::optional<keystroke> special_keystroke(SDL_Scancode scancode, bool shift, bool ctrl, bool alt) {
    auto pick = [&](const special_key& k) { return alt ? k.alt : ctrl ? k.ctrl : shift ? k.shifted : k.plain; };
    for (const special_key& k : special_keys) {
        if (k.scancode == scancode) return pick(k);
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        const int n = scancode - SDL_SCANCODE_F1 + 1;
        const std::uint8_t code = alt     ? pc::scan::alt_function_key(n)
                                  : ctrl  ? pc::scan::ctrl_function_key(n)
                                  : shift ? pc::scan::shift_function_key(n)
                                          : pc::scan::function_key(n);
        return keystroke{0, code};
    }
    return std::nullopt;
}

// The letter a key makes, by its symbol in the layout, or by its position
// where the layout's symbol is not a Latin letter.
std::optional<char> latin_letter(const SDL_Keysym& keysym) {
    if (keysym.sym >= 'a' && keysym.sym <= 'z') return static_cast<char>(keysym.sym);
    if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z) {
        return static_cast<char>('a' + (keysym.scancode - SDL_SCANCODE_A));
    }
    return std::nullopt;
}

key_press alt_key(const SDL_Keysym& keysym) {
    const SDL_Scancode scancode = keysym.scancode;
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        const int digit = (scancode - SDL_SCANCODE_1 + 1) % 10;
        return deliver({0, pc::scan::alt_digit_key(digit)});
    }
    if (scancode == SDL_SCANCODE_MINUS) return deliver({0, 0x82});
    if (scancode == SDL_SCANCODE_EQUALS) return deliver({0, 0x83});
    if (scancode == SDL_SCANCODE_SPACE) return deliver({' ', pc::scan::space});
    // Alt with keypad digits types a character code on a PC: not emulated.
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) return {key_meaning::ignored, {}};
    // Letters and the other keys of the main block: 0 and the key's own code.
    if (const std::uint8_t code = pc_scan_code(scancode); code != 0) return deliver({0, code});
    return {key_meaning::ignored, {}};
}

key_press ctrl_key(const SDL_Keysym& keysym) {
    const std::uint8_t code = pc_scan_code(keysym.scancode);
    if (const std::optional<char> letter = latin_letter(keysym)) {
        return deliver({static_cast<std::uint8_t>(*letter - 'a' + 1), code});
    }
    switch (keysym.sym) {
    case '[': return deliver({0x1B, code});
    case '\\': return deliver({0x1C, code});
    case ']': return deliver({0x1D, code});
    case '6': return deliver({0x1E, code});
    case '-': return deliver({0x1F, code});
    case '2': return deliver({0, code});
    case ' ': return deliver({' ', pc::scan::space});
    default: return {key_meaning::ignored, {}};
    }
}

// Appends the code points of UTF-8 text; malformed bytes are skipped.
std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool good = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            good = good && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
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
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return pc::scan::letter_key(static_cast<char>('a' + (scancode - SDL_SCANCODE_A)));
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
        return pc::scan::digit_key((scancode - SDL_SCANCODE_1 + 1) % 10);
    }
    switch (scancode) {
    case SDL_SCANCODE_ESCAPE: return pc::scan::escape;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return pc::scan::backspace;
    case SDL_SCANCODE_TAB: return pc::scan::tab;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return pc::scan::enter;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return pc::scan::space;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_ENTER: return pc::scan::enter;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    default: return 0;
    }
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
    if (scancode == SDL_SCANCODE_PAUSE) return ctrl ? key_press{key_meaning::break_request, {}} : key_press{};

    SDL_Scancode position = scancode;
    if (!num_lock) {
        if (const std::optional<SDL_Scancode> cursor = keypad_cursor_key(scancode)) position = *cursor;
        if (scancode == SDL_SCANCODE_KP_5) return deliver({0, 0x4C});
    }
    if (const std::optional<keystroke> key = special_keystroke(position, shift, ctrl, alt)) return deliver(*key);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return {};
    if (alt) return alt_key(keysym);
    if (ctrl) return ctrl_key(keysym);
    return {key_meaning::text, {0, pc_scan_code(scancode)}};
}

std::uint8_t code_page_437(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
    for (std::size_t i = 0; i < cp437_80.size(); ++i) {
        if (cp437_80[i] == character) return static_cast<std::uint8_t>(0x80 + i);
    }
    for (std::size_t i = 0; i < cp437_e0.size(); ++i) {
        if (cp437_e0[i] == character) return static_cast<std::uint8_t>(0xE0 + i);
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
        if (c < 0x20 || c == 0x7F) continue;
        const std::uint8_t scan_code = characters.size() == 1 ? text_scan_code_ : 0;
        keys.push_back({code_page_437(c), scan_code});
    }
    text_scan_code_ = 0;
    return keys;
}

}  // namespace ifsdrift::desktop
