#include "hosts/web/web_keys.hpp"

#include <array>
#include <utility>

#include "hosts/common/whole_number.hpp"

namespace ifsdrift::web {
namespace {

using pc::key;
using pc::keystroke;

// KeyboardEvent.code of the keys that are not letters, digits or F1 ... F12.
constexpr std::array<std::pair<std::string_view, key>, 45> named_codes = {{
    {"Escape", key::escape}, {"Minus", key::minus}, {"Equal", key::equals}, {"Backspace", key::backspace},
    {"Tab", key::tab}, {"BracketLeft", key::left_bracket}, {"BracketRight", key::right_bracket},
    {"Enter", key::enter}, {"Semicolon", key::semicolon}, {"Quote", key::apostrophe}, {"Backquote", key::grave},
    {"Backslash", key::backslash}, {"Comma", key::comma}, {"Period", key::period}, {"Slash", key::slash},
    {"Space", key::space}, {"IntlBackslash", key::non_us_backslash},
    {"Insert", key::insert}, {"Delete", key::del}, {"Home", key::home}, {"End", key::end},
    {"PageUp", key::page_up}, {"PageDown", key::page_down},
    {"ArrowUp", key::up}, {"ArrowDown", key::down}, {"ArrowLeft", key::left}, {"ArrowRight", key::right},
    {"Numpad0", key::keypad_0}, {"Numpad1", key::keypad_1}, {"Numpad2", key::keypad_2}, {"Numpad3", key::keypad_3},
    {"Numpad4", key::keypad_4}, {"Numpad5", key::keypad_5}, {"Numpad6", key::keypad_6}, {"Numpad7", key::keypad_7},
    {"Numpad8", key::keypad_8}, {"Numpad9", key::keypad_9}, {"NumpadDecimal", key::keypad_period},
    {"NumpadDivide", key::keypad_divide}, {"NumpadMultiply", key::keypad_multiply},
    {"NumpadSubtract", key::keypad_minus}, {"NumpadAdd", key::keypad_plus}, {"NumpadEnter", key::keypad_enter},
    {"PrintScreen", key::print_screen}, {"Pause", key::pause},
}};

bool is_modifier_or_lock(std::string_view key) {
    return key == "Shift" || key == "Control" || key == "Alt" || key == "AltGraph" || key == "Meta" ||
           key == "OS" || key == "CapsLock" || key == "NumLock" || key == "ScrollLock" || key == "Fn";
}

// The browser's: reload, full screen and the developer tools, whatever the
// modifiers; the focus keys (Tab and Shift+Tab between the page's controls,
// F6 to the address bar), so that a keyboard alone reaches the buttons; with
// Ctrl, its tabs (Ctrl+PgUp/PgDn) and the function keys (Ctrl+F4 closes the tab).
bool is_browser_key(const browser_key& key, std::optional<pc::key> position) {
    if (key.meta || key.code == "F5" || key.code == "F11" || key.code == "F12") return true;
    if (key.code == "Tab" || key.code == "F6") return true;
    if (!key.ctrl || key.alt || !position) return false;
    return *position == pc::key::page_up || *position == pc::key::page_down ||
           (*position >= pc::function_key(1) && *position <= pc::function_key(12));
}

// The number of one or two digits that text is.
std::optional<int> small_number(std::string_view text) {
    const std::optional<std::int64_t> number = text.size() <= 2 ? host::whole_number_in(text, {0, 99}) : std::nullopt;
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}

// The single character of KeyboardEvent.key, if it is one: ASCII as itself,
// anything else (UTF-8 of one code point) as '?', which the code page lacks.
std::optional<std::uint8_t> single_character(std::string_view key) {
    if (key.size() == 1) {
        const auto c = static_cast<unsigned char>(key[0]);
        return c >= 0x20 && c < 0x7F ? std::optional<std::uint8_t>(c) : std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(key.empty() ? 0 : key[0]);
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length != 0 && key.size() == length) return '?';
    return std::nullopt;
}

routed_key deliver(keystroke k) { return {key_route::program, k}; }
routed_key deliver(std::optional<keystroke> k) { return k ? deliver(*k) : routed_key{}; }

pc::modifier deciding_modifier(const browser_key& key) {
    return key.alt ? pc::modifier::alt : key.ctrl ? pc::modifier::ctrl : key.shift ? pc::modifier::shift : pc::modifier::none;
}

bool is_letter_or_digit(pc::key k) { return k >= pc::key::a && k <= pc::key::digit_0; }

}  // namespace

std::optional<pc::key> pc_key(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        return static_cast<key>(static_cast<int>(key::a) + (code[3] - 'A'));
    }
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
        return code[5] == '0' ? key::digit_0 : static_cast<key>(static_cast<int>(key::digit_1) + (code[5] - '1'));
    }
    if (code.size() > 1 && code[0] == 'F') {
        if (const std::optional<int> n = small_number(code.substr(1)); n && *n >= 1 && *n <= 12) return pc::function_key(*n);
    }
    for (const auto& [name, k] : named_codes) {
        if (name == code) return k;
    }
    return std::nullopt;
}

routed_key route_key(const browser_key& key) {
    std::optional<pc::key> position = pc_key(key.code);
    if (is_browser_key(key, position)) return {key_route::browser, {}};
    if (is_modifier_or_lock(key.key) || key.key == "Dead" || key.key == "Process" || key.key == "Unidentified") {
        return {};
    }
    const std::optional<std::uint8_t> character = single_character(key.key);
    if (!position) {
        // A key the PC lacks that types a character still types it.
        if (character && !key.ctrl && !key.alt) return deliver({*character, 0});
        return {key_route::browser, {}};
    }
    // Print Screen and Pause are the BIOS's own, and the system's here.
    if (*position == pc::key::print_screen || *position == pc::key::pause) return {key_route::browser, {}};
    if (pc::is_keypad(*position) && !character) {
        // Num Lock is off: the keypad types its cursor keys, and its centre
        // no character with its own scan code.
        if (*position == pc::key::keypad_5) return deliver({0, pc::scan_code(pc::key::keypad_5)});
        if (const std::optional<pc::key> cursor = pc::keypad_cursor_key(*position)) position = cursor;
    }
    if (pc::is_keystroke_key(*position)) return deliver(pc::bios_keystroke(*position, deciding_modifier(key)));
    if (key.ctrl) return {key_route::browser, {}};  // the browser's shortcuts
    if (key.alt) {
        // Alt+letter and Alt+digit as the BIOS gives them; Alt with the other
        // keys opens the browser's menus.
        if (is_letter_or_digit(*position)) return deliver(pc::bios_keystroke(*position, pc::modifier::alt));
        return {key_route::browser, {}};
    }
    if (character) return deliver({*character, pc::scan_code(*position)});
    return {key_route::browser, {}};
}

}  // namespace ifsdrift::web
