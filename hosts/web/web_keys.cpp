#include "hosts/web/web_keys.hpp"

#include <array>
#include <optional>
#include <utility>

#include "machine/keyboard.hpp"

namespace ifsdrift::web {
namespace {

using pc::keystroke;

// KeyboardEvent.key of the keys without a character, by their --keys name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> named_keys = {{
    {"Escape", "esc"}, {"Enter", "enter"}, {"Tab", "tab"}, {"Backspace", "backspace"},
    {"ArrowUp", "up"}, {"ArrowDown", "down"}, {"ArrowLeft", "left"}, {"ArrowRight", "right"},
    {"Home", "home"}, {"End", "end"}, {"PageUp", "pgup"}, {"PageDown", "pgdn"},
    {"Insert", "ins"}, {"Delete", "del"},
}};

// Scan codes of the main block's punctuation and of the keypad (whatever
// Num Lock makes of it), by KeyboardEvent.code.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 31> position_codes = {{
    {"Minus", 0x0C}, {"Equal", 0x0D}, {"BracketLeft", 0x1A}, {"BracketRight", 0x1B},
    {"Semicolon", 0x27}, {"Quote", 0x28}, {"Backquote", 0x29}, {"Backslash", 0x2B},
    {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"Space", pc::scan::space},
    {"IntlBackslash", 0x56}, {"NumpadDivide", 0x35}, {"NumpadMultiply", 0x37},
    {"NumpadSubtract", 0x4A}, {"NumpadAdd", 0x4E}, {"NumpadEnter", pc::scan::enter},
    {"Numpad7", 0x47}, {"Numpad8", 0x48}, {"Numpad9", 0x49}, {"Numpad4", 0x4B},
    {"Numpad5", 0x4C}, {"Numpad6", 0x4D}, {"Numpad1", 0x4F}, {"Numpad2", 0x50},
    {"Numpad3", 0x51}, {"Numpad0", 0x52}, {"NumpadDecimal", 0x53}, {"Escape", pc::scan::escape},
    {"Enter", pc::scan::enter},
}};

bool is_modifier_or_lock(std::string_view key) {
    return key == "Shift" || key == "Control" || key == "Alt" || key == "AltGraph" || key == "Meta" ||
           key == "OS" || key == "CapsLock" || key == "NumLock" || key == "ScrollLock" || key == "Fn";
}

// F1 ... F12 from "F1" ... "F12", else 0.
int function_key_number(std::string_view code) {
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
    int n = 0;
    for (char c : code.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? n : 0;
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

routed_key deliver(keystroke key) { return {key_route::program, key}; }

}  // namespace

std::uint8_t pc_scan_code(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key") return pc::scan::letter_key(code[3]);
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
        return pc::scan::digit_key(code[5] - '0');
    }
    for (const auto& [name, scan_code] : position_codes) {
        if (name == code) return scan_code;
    }
    return 0;
}

routed_key route_key(const browser_key& key) {
    // Ctrl and Cmd shortcuts, reload, full screen and the developer tools.
    if (key.ctrl || key.meta || key.code == "F5" || key.code == "F11" || key.code == "F12") return {key_route::browser, {}};
    if (is_modifier_or_lock(key.key) || key.key == "Dead" || key.key == "Process" || key.key == "Unidentified") {
        return {};
    }
    if (const int n = function_key_number(key.code); n != 0) {
        return deliver({0, key.alt     ? pc::scan::alt_function_key(n)
                           : key.shift ? pc::scan::shift_function_key(n)
                                       : pc::scan::function_key(n)});
    }
    if (key.alt) {
        // Alt+letter and Alt+digit as the BIOS gives them; Alt with the other
        // keys moves the browser back and forward or opens its menus.
        if (key.code.size() == 4 && key.code.substr(0, 3) == "Key") return deliver({0, pc_scan_code(key.code)});
        if (key.code.size() == 6 && key.code.substr(0, 5) == "Digit") {
            return deliver({0, pc::scan::alt_digit_key(key.code[5] - '0')});
        }
        return {key_route::browser, {}};
    }
    for (const auto& [event_key, name] : named_keys) {
        if (event_key != key.key) continue;
        if (name == "tab" && key.shift) return deliver({0, pc::scan::tab});
        if (const std::optional<keystroke> named = pc::named_key(name)) return deliver(*named);
    }
    if (const std::optional<std::uint8_t> c = single_character(key.key)) return deliver({*c, pc_scan_code(key.code)});
    return {key_route::browser, {}};
}

std::string key_script_text(pc::keystroke key) {
    if (key.character == ' ') return "space";
    if (key.character > 0x20 && key.character < 0x7F) return std::string(1, static_cast<char>(key.character));
    return "esc";
}

}  // namespace ifsdrift::web
