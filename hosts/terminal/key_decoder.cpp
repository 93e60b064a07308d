#include "hosts/terminal/key_decoder.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "machine/keyboard.hpp"

namespace ifsdrift::terminal {
namespace {

constexpr std::uint8_t esc = 0x1B;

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

// The cursor and editing keys with their scan codes alone, with Ctrl and with
// Alt, as the PC BIOS reports them; Shift leaves them as they are.
struct cursor_key {
    std::uint8_t plain, ctrl, alt;
};
constexpr cursor_key home{pc::scan::home, 0x77, 0x97};
constexpr cursor_key up{pc::scan::up, 0x8D, 0x98};
constexpr cursor_key page_up{pc::scan::page_up, 0x84, 0x99};
constexpr cursor_key left{pc::scan::left, 0x73, 0x9B};
constexpr cursor_key right{pc::scan::right, 0x74, 0x9D};
constexpr cursor_key end{pc::scan::end, 0x75, 0x9F};
constexpr cursor_key down{pc::scan::down, 0x91, 0xA0};
constexpr cursor_key page_down{pc::scan::page_down, 0x76, 0xA1};
constexpr cursor_key insert{pc::scan::insert, 0x92, 0xA2};
constexpr cursor_key del{pc::scan::del, 0x93, 0xA3};

pc::keystroke cursor(cursor_key key, modifiers m) {
    return {0, m.alt ? key.alt : (m.ctrl ? key.ctrl : key.plain)};
}

// F1 ... F12; F1 to F10 shift by 0x19 (Shift), 0x23 (Ctrl), 0x2D (Alt), F11
// and F12 by 2, 4, 6.
pc::keystroke function(int n, modifiers m) {
    const int step = m.alt ? 3 : (m.ctrl ? 2 : (m.shift ? 1 : 0));
    const int code = n <= 10 ? pc::scan::f1 + (n - 1) + (step == 0 ? 0 : 0x0F + 10 * step)
                             : pc::scan::f11 + (n - 11) + 2 * step;
    return {0, static_cast<std::uint8_t>(code)};
}

// Alt+letter and Alt+digit: 0 and the key's scan code.
std::optional<pc::keystroke> alt_key(std::uint8_t byte) {
    struct letter_row {
        std::string_view letters;
        std::uint8_t first_scan_code;
    };
    constexpr std::array<letter_row, 3> rows = {{{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}}};
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
    for (const letter_row& row : rows) {
        if (const auto at = row.letters.find(static_cast<char>(byte)); at != std::string_view::npos) {
            return pc::keystroke{0, static_cast<std::uint8_t>(row.first_scan_code + at)};
        }
    }
    if (byte >= '1' && byte <= '9') return pc::keystroke{0, static_cast<std::uint8_t>(0x78 + byte - '1')};
    if (byte == '0') return pc::keystroke{0, 0x81};
    if (byte == '-') return pc::keystroke{0, 0x82};
    if (byte == '=') return pc::keystroke{0, 0x83};
    return std::nullopt;
}

// A byte that is not part of an escape sequence.
pc::keystroke plain_key(std::uint8_t byte) {
    switch (byte) {
    case 0x00: return {0, 0x03};  // Ctrl-@ (Ctrl-2 on a PC)
    case 0x08:
    case 0x7F: return {8, pc::scan::backspace};  // terminals send DEL for Backspace
    case 0x09: return {9, pc::scan::tab};
    case 0x0D: return {13, pc::scan::enter};
    case ' ': return {' ', pc::scan::space};
    default: return {byte, 0};
    }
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
    case 'A': return cursor(up, m);
    case 'B': return cursor(down, m);
    case 'C': return cursor(right, m);
    case 'D': return cursor(left, m);
    case 'H': return cursor(home, m);
    case 'F': return cursor(end, m);
    case 'P': return function(1, m);
    case 'Q': return function(2, m);
    case 'R': return function(3, m);
    case 'S': return function(4, m);
    case 'Z': return pc::keystroke{0, pc::scan::tab};  // Shift+Tab
    case '~': break;
    default: return std::nullopt;
    }
    switch (numbers[0]) {
    case 1:
    case 7: return cursor(home, m);
    case 2: return cursor(insert, m);
    case 3: return cursor(del, m);
    case 4:
    case 8: return cursor(end, m);
    case 5: return cursor(page_up, m);
    case 6: return cursor(page_down, m);
    case 11: case 12: case 13: case 14: case 15: return function(numbers[0] - 10, m);
    case 17: case 18: case 19: case 20: case 21: return function(numbers[0] - 11, m);
    case 23: case 24: return function(numbers[0] - 12, m);
    default: return std::nullopt;
    }
}

enum class scan_state { key, dropped, unfinished };

struct scanned {
    scan_state state = scan_state::dropped;
    std::size_t length = 0;  // bytes of the sequence
    pc::keystroke key{};
};

// A sequence that starts with Esc at bytes[0] and is at least two bytes long.
scanned scan_escape(std::span<const std::uint8_t> bytes) {
    const std::uint8_t kind = bytes[1];
    if (kind != '[' && kind != 'O') {
        if (const auto key = alt_key(kind)) return {scan_state::key, 2, *key};
        return {scan_state::dropped, 2};
    }
    if (kind == '[' && bytes.size() > 2 && bytes[2] == '[') {  // the Linux console's F1 ... F5
        if (bytes.size() < 4) return {scan_state::unfinished};
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return {scan_state::key, 4, function(bytes[3] - 'A' + 1, {})};
        return {scan_state::dropped, 4};
    }
    // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E.
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    const std::size_t parameters_end = i;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i == bytes.size()) return {scan_state::unfinished};
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) return {scan_state::dropped, i};  // broken off: drop what came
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
            decoded.keys.push_back({27, pc::scan::escape});
            ++at;
            continue;
        }
        const scanned s = scan_escape(rest);
        if (s.state == scan_state::unfinished) {
            if (!settled) break;
            at = bytes.size();  // it never finished: drop it
            break;
        }
        if (s.state == scan_state::key) decoded.keys.push_back(s.key);
        at += s.length;
    }
    return decoded;
}

}  // namespace ifsdrift::terminal
