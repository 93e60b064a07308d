// One keystroke, one spelling: every key the terminal decodes is written
// down (in replay records, links and --keys) as the same key pressed in the
// window is. The window's side is the desktop host's own key mapping, the
// terminal's the bytes that xterm and its kin send for the key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"
#include "hosts/desktop/key_mapping.hpp"
#include "hosts/terminal/key_decoder.hpp"
#include "machine/keyboard.hpp"

namespace ifsdrift::terminal {
namespace {

using pc::key;
using pc::modifier;

// The character the key types alone on a US layout, or 0.
std::uint8_t character_alone(key k) {
    const auto typed = pc::bios_keystroke(k, modifier::none);
    return typed && typed->character >= ' ' && typed->character <= '~' ? typed->character : 0;
}

// The window's spelling of the key pressed with the modifier: the desktop's
// mapping of the key press at that position (and its text on a US layout);
// nothing where the window gives no keystroke (Ctrl+1, Alt+Enter).
std::optional<std::string> window_spelling(key k, modifier m) {
    SDL_Keysym keysym{};
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {  // the first is the main block's (Enter, not the keypad's)
        if (desktop::pc_scan_code(static_cast<SDL_Scancode>(s)) == pc::scan_code(k)) {
            keysym.scancode = static_cast<SDL_Scancode>(s);
            break;
        }
    }
    if (keysym.scancode == SDL_SCANCODE_UNKNOWN) return std::nullopt;
    keysym.sym = character_alone(k);
    keysym.mod = m == modifier::shift ? KMOD_LSHIFT : m == modifier::ctrl ? KMOD_LCTRL : m == modifier::alt ? KMOD_LALT : 0;
    const desktop::key_press press = desktop::map_key_press(keysym);
    if (press.meaning == desktop::key_meaning::keystroke) return host::key_text(host::as_recorded(press.key));
    if (press.meaning != desktop::key_meaning::text) return std::nullopt;
    const auto typed = pc::bios_keystroke(k, m == modifier::shift ? modifier::shift : modifier::none);
    return host::key_text(host::as_recorded({typed->character, press.key.scan_code}));
}

// xterm's modifier parameter.
std::string parameter(modifier m) { return m == modifier::shift ? "2" : m == modifier::alt ? "3" : "5"; }

// The bytes a terminal sends for the key with the modifier (xterm's forms),
// or nothing where it sends what another key sends too: Ctrl-H, Ctrl-I,
// Ctrl-M and Ctrl-[ are the bytes of Backspace, Tab, Enter and Esc, Ctrl with
// those keys their bytes alone, Ctrl-Space NUL (Ctrl-@), and Alt-Esc two Escs.
std::optional<std::string> terminal_bytes(key k, modifier m) {
    const std::string esc = "\x1b";
    const bool plain = m == modifier::none;
    struct csi_key {
        key k;
        const char* code;  // "A" for ESC [ A, "5~" for ESC [ 5 ~
    };
    constexpr csi_key csi_keys[] = {{key::up, "A"},     {key::down, "B"},    {key::right, "C"},    {key::left, "D"},
                                    {key::home, "H"},   {key::end, "F"},     {key::insert, "2~"},  {key::del, "3~"},
                                    {key::page_up, "5~"}, {key::page_down, "6~"}, {key::f5, "15~"}, {key::f6, "17~"},
                                    {key::f7, "18~"},   {key::f8, "19~"},    {key::f9, "20~"},     {key::f10, "21~"},
                                    {key::f11, "23~"},  {key::f12, "24~"}};
    for (const csi_key& c : csi_keys) {
        if (c.k != k) continue;
        const std::string code = c.code;
        if (plain) return esc + "[" + code;
        if (code.back() == '~') return esc + "[" + code.substr(0, code.size() - 1) + ";" + parameter(m) + "~";
        return esc + "[1;" + parameter(m) + code;
    }
    if (k >= key::f1 && k <= key::f4) {
        const char final_byte = static_cast<char>('P' + (static_cast<int>(k) - static_cast<int>(key::f1)));
        return plain ? esc + "O" + final_byte : esc + "[1;" + parameter(m) + final_byte;
    }
    const auto with_alt = [&](std::string alone) { return m == modifier::alt ? esc + alone : alone; };
    switch (k) {
    case key::escape: return m == modifier::alt ? std::nullopt : std::optional(esc);
    case key::enter: return m == modifier::ctrl ? std::nullopt : std::optional(with_alt("\r"));
    case key::backspace: return m == modifier::ctrl ? std::nullopt : std::optional(with_alt("\x7f"));
    case key::tab:
        if (m == modifier::shift) return esc + "[Z";
        return m == modifier::ctrl ? std::nullopt : std::optional(with_alt("\t"));
    default: break;
    }
    const std::uint8_t c = character_alone(k);
    if (c == 0) return std::nullopt;
    switch (m) {
    case modifier::none: return std::string(1, static_cast<char>(c));
    case modifier::shift: return std::string(1, static_cast<char>(pc::bios_keystroke(k, modifier::shift)->character));
    case modifier::alt: return esc + static_cast<char>(c);
    case modifier::ctrl: break;
    }
    if (c >= 'a' && c <= 'z') {
        if (c == 'h' || c == 'i' || c == 'm') return std::nullopt;
        return std::string(1, static_cast<char>(c & 0x1F));
    }
    switch (c) {  // xterm's Ctrl with the symbol keys
    case '2': return std::string(1, '\0');
    case '6': return "\x1e";
    case '-': return "\x1f";
    case '\\': return "\x1c";
    case ']': return "\x1d";
    default: return std::nullopt;
    }
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += b >= ' ' && b < 0x7F ? std::string(1, c) : "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
    return out;
}

TEST(terminal_key_spelling, every_key_the_terminal_decodes_spells_as_the_window_s) {
    for (int i = 0; i < pc::key_count; ++i) {
        const key k = static_cast<key>(i);
        // The keypad sends what the main block's keys send, and the 102nd key a backslash.
        if (pc::is_keypad(k) || k == key::non_us_backslash) continue;
        for (const modifier m : {modifier::none, modifier::shift, modifier::ctrl, modifier::alt}) {
            const std::optional<std::string> bytes = terminal_bytes(k, m);
            const std::optional<std::string> window = window_spelling(k, m);
            if (!bytes || !window) continue;
            SCOPED_TRACE("key " + std::to_string(i) + ", modifier " + std::to_string(int(m)) + ": " + printable(*bytes));
            const std::vector<std::uint8_t> input(bytes->begin(), bytes->end());
            const decoded_keys decoded = decode_keys(input, true);
            ASSERT_EQ(decoded.keys.size(), 1u);
            EXPECT_EQ(host::key_text(host::as_recorded(decoded.keys[0])), *window);
        }
    }
}

// The case that showed the fault: Ctrl-C, in both hosts ctrl-c, and Alt
// with a byte that starts a terminal's reply.
TEST(terminal_key_spelling, ctrl_c_and_alt_right_bracket) {
    const auto spelt = [](const std::string& bytes) {
        const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        const decoded_keys decoded = decode_keys(input, true);
        return decoded.keys.size() == 1 ? host::key_text(host::as_recorded(decoded.keys[0])) : std::string("?");
    };
    EXPECT_EQ(spelt("\x03"), "ctrl-c");
    EXPECT_EQ(window_spelling(key::c, modifier::ctrl), "ctrl-c");
    EXPECT_EQ(spelt("\x1b]"), "alt-]");
    EXPECT_EQ(window_spelling(key::right_bracket, modifier::alt), "alt-]");
}

}  // namespace
}  // namespace ifsdrift::terminal
