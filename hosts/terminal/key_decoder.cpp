#include "hosts/terminal/key_decoder.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "machine/keyboard.hpp"

namespace ifsdrift::terminal {
namespace {

constexpr std::uint8_t esc = '\x1b';
constexpr std::uint8_t del = '\x7f';

struct modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
modifiers decode_modifiers(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return {(bits & 1) != 0, (bits & (2 | 8)) != 0, (bits & 4) != 0};  // Meta counts as Alt
}

using pc::key;

pc::modifier deciding_modifier(modifiers m) {
    return m.alt ? pc::modifier::alt : m.ctrl ? pc::modifier::ctrl : m.shift ? pc::modifier::shift : pc::modifier::none;
}

// A cursor, editing or function key with the modifiers held. Shift leaves
// the cursor keys as they are, as the PC's table does.
pc::keystroke with(key k, modifiers m) { return *pc::bios_keystroke(k, deciding_modifier(m)); }
pc::keystroke alone(key k) { return *pc::bios_keystroke(k, pc::modifier::none); }

// The key a byte is typed with, by the keyboard's table: a printable
// character's key, alone or with Shift; Ctrl and a key for a control byte,
// or Backspace, Tab, Enter or Esc; terminals send DEL for Backspace.
std::optional<pc::key_press> key_of_byte(std::uint8_t byte) {
    if (byte == del || byte == '\b') return pc::key_press{key::backspace, pc::modifier::none};
    if (const auto press = pc::key_for_control_character(byte)) return press;
    const std::optional<key> k = pc::key_for_character(byte);
    if (!k) return std::nullopt;
    const bool shifted = pc::bios_keystroke(*k, pc::modifier::none)->character != byte;
    return pc::key_press{*k, shifted ? pc::modifier::shift : pc::modifier::none};
}

// Esc and a key's byte: that key with Alt, as terminals send Alt (which
// wins over Ctrl and Shift, as in the BIOS).
std::optional<pc::keystroke> alt_key(std::uint8_t byte) {
    const std::optional<pc::key_press> press = key_of_byte(byte);
    if (!press) return std::nullopt;
    return pc::bios_keystroke(press->k, pc::modifier::alt);
}

// A byte that is not part of an escape sequence. A printable character is
// given as that character alone, as text is (the program reads the scan
// code only of character 0); bytes above ASCII pass as they are.
pc::keystroke plain_key(std::uint8_t byte) {
    const std::optional<pc::key_press> press = key_of_byte(byte);
    if (!press || (byte > ' ' && byte < del)) return {byte, 0};
    return *pc::bios_keystroke(press->k, press->m);
}

// The key of a whole CSI or SS3 sequence: its parameters and final byte.
std::optional<pc::keystroke> sequence_key(std::string_view parameters, std::uint8_t final_byte) {
    std::array<int, 2> numbers{0, 0};
    std::size_t count = 0;
    for (char c : parameters) {
        if (c == ';') {
            if (++count >= numbers.size()) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            numbers[count] = numbers[count] * 10 + (c - '0');
            if (numbers[count] > 9999) return std::nullopt;
        } else {
            return std::nullopt;  // private markers: replies to queries, not keys
        }
    }
    const modifiers m = decode_modifiers(numbers[1]);
    switch (final_byte) {
    case 'A': return with(key::up, m);
    case 'B': return with(key::down, m);
    case 'C': return with(key::right, m);
    case 'D': return with(key::left, m);
    case 'H': return with(key::home, m);
    case 'F': return with(key::end, m);
    case 'P': return with(key::f1, m);
    case 'Q': return with(key::f2, m);
    case 'R': return with(key::f3, m);
    case 'S': return with(key::f4, m);
    case 'Z': return *pc::bios_keystroke(key::tab, pc::modifier::shift);
    case '~': break;
    default: return std::nullopt;
    }
    switch (numbers[0]) {
    case 1:
    case 7: return with(key::home, m);
    case 2: return with(key::insert, m);
    case 3: return with(key::del, m);
    case 4:
    case 8: return with(key::end, m);
    case 5: return with(key::page_up, m);
    case 6: return with(key::page_down, m);
    case 11: case 12: case 13: case 14: case 15: return with(pc::function_key(numbers[0] - 10), m);
    case 17: case 18: case 19: case 20: case 21: return with(pc::function_key(numbers[0] - 11), m);
    case 23: case 24: return with(pc::function_key(numbers[0] - 12), m);
    default: return std::nullopt;
    }
}

// A control string (OSC, DCS, APC, PM, SOS): what terminals send as replies
// to queries, and what Alt with ], P, _, ^ or X starts too.
bool starts_string(std::uint8_t kind) { return kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X'; }

// A string still unfinished after this many bytes is no reply, however fast
// it came.
constexpr std::size_t longest_string = 64 * 1024;

constexpr std::uint8_t bel = '\a';
constexpr std::uint8_t can = '\x18';
constexpr std::uint8_t sub = '\x1a';

enum class scan_state { key, dropped, unfinished, unfinished_string, not_a_string };

struct scanned {
    scan_state state = scan_state::dropped;
    std::size_t length = 0;  // bytes of the sequence
    pc::keystroke key{};
};

// A control string from its introducer at bytes[0 ... 1]: a reply, dropped
// whole, where it ends as a terminal ends one, with ST (Esc \) or BEL. One
// broken off (by CAN, SUB or another Esc) was typed: Alt and a key, then
// keys.
scanned scan_string(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (b == bel) return {scan_state::dropped, i + 1};
        if (b == can || b == sub) return {scan_state::not_a_string};
        if (b != esc) continue;
        if (i + 1 == bytes.size()) break;  // perhaps ST on its way
        if (bytes[i + 1] == '\\') return {scan_state::dropped, i + 2};
        return {scan_state::not_a_string};
    }
    if (bytes.size() > longest_string) return {scan_state::not_a_string};
    return {scan_state::unfinished_string};
}

// Esc and the byte after it as Alt and that key, or dropped where it is none.
scanned alt_key_of(std::uint8_t byte) {
    if (const auto key = alt_key(byte)) return {scan_state::key, 2, *key};
    return {scan_state::dropped, 2};
}

// A sequence that starts with Esc at bytes[0] and is at least two bytes long.
scanned scan_escape(std::span<const std::uint8_t> bytes) {
    const std::uint8_t kind = bytes[1];
    if (starts_string(kind)) {
        const scanned string = scan_string(bytes);
        return string.state == scan_state::not_a_string ? alt_key_of(kind) : string;
    }
    if (kind != '[' && kind != 'O') return alt_key_of(kind);
    if (kind == '[' && bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1 ... F5
        if (bytes.size() < 4) return {scan_state::unfinished};
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return {scan_state::key, 4, alone(pc::function_key(bytes[3] - 'A' + 1))};
        return {scan_state::dropped, 4};
    }
    // Parameter bytes '0' ... '?', intermediate bytes ' ' ... '/', a final byte '@' ... '~'.
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '?') ++i;
    const std::size_t parameters_end = i;
    while (i < bytes.size() && bytes[i] >= ' ' && bytes[i] <= '/') ++i;
    if (i == bytes.size()) return {scan_state::unfinished};
    if (bytes[i] < '@' || bytes[i] > '~') return {scan_state::dropped, i};  // broken off: drop what came
    const std::size_t length = i + 1;
    if (parameters_end != i) return {scan_state::dropped, length};  // intermediates: not a key
    const std::string_view parameters(reinterpret_cast<const char*>(bytes.data()) + 2, parameters_end - 2);
    if (const auto key = sequence_key(parameters, bytes[i])) return {scan_state::key, length, *key};
    return {scan_state::dropped, length};
}

}  // namespace

decoded_keys decode_keys(std::span<const std::uint8_t> bytes, bool settled) {
    decoded_keys decoded;
    std::size_t& at = decoded.consumed;
    while (at < bytes.size()) {
        if (bytes[at] != esc) {
            decoded.keys.push_back(plain_key(bytes[at++]));
            continue;
        }
        const auto rest = bytes.subspan(at);
        if (rest.size() == 1 || rest[1] == esc) {
            if (rest.size() == 1 && !settled) break;  // the rest of a sequence may follow
            decoded.keys.push_back(alone(key::escape));
            ++at;
            continue;
        }
        const scanned s = scan_escape(rest);
        if (s.state == scan_state::unfinished || s.state == scan_state::unfinished_string) {
            if (!settled) break;
            // Nothing more within the wait: Esc and one byte, or a string that
            // never ended, was typed with Alt (and the keys after it); another
            // sequence that never finished is dropped.
            if (rest.size() == 2 || s.state == scan_state::unfinished_string) {
                const scanned alt = alt_key_of(rest[1]);
                if (alt.state == scan_state::key) decoded.keys.push_back(alt.key);
                at += 2;
                continue;
            }
            at = bytes.size();
            break;
        }
        if (s.state == scan_state::key) decoded.keys.push_back(s.key);
        at += s.length;
    }
    return decoded;
}

}  // namespace ifsdrift::terminal
