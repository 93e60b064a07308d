/*
 * Turns keyboard scripts such as 12:a,15:ctrl-c into keystrokes with frame numbers, and writes
 * keystrokes back in the same notation. parse_key_script cuts the list into items and hands each
 * key to parse_key, which tries a single character, then the raw form, then a name with at most
 * one modifier. In the other direction key_script_text calls key_text, which searches a table
 * built from the same names and modifiers. For named keys both directions ask pc::bios_keystroke,
 * so what is written parses back to the same keystroke.
 */
#include "hosts/common/key_script.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "hosts/common/outside_text.hpp"
#include "hosts/common/whole_number.hpp"
#include "machine/keyboard.hpp"

namespace ifsdrift::host {
namespace {

using pc::key;
using pc::modifier;

struct key_name {
    std::string_view name;
    key k;
};

// Names must stay in lower case, since parse_key lowers its input before the lookup. The order
// counts too: among spellings of equal length key_text keeps the one that comes first.
constexpr std::array<key_name, 28> key_names = {{
    {"esc", key::escape},   {"enter", key::enter}, {"tab", key::tab},     {"backspace", key::backspace},
    {"space", key::space},  {"ins", key::insert},  {"del", key::del},     {"home", key::home},
    {"end", key::end},      {"pgup", key::page_up}, {"pgdn", key::page_down}, {"up", key::up},
    {"down", key::down},    {"left", key::left},   {"right", key::right}, {"comma", key::comma},
    {"f1", key::f1},        {"f2", key::f2},       {"f3", key::f3},       {"f4", key::f4},
    {"f5", key::f5},        {"f6", key::f6},       {"f7", key::f7},       {"f8", key::f8},
    {"f9", key::f9},        {"f10", key::f10},     {"f11", key::f11},     {"f12", key::f12},
}};

struct modifier_prefix {
    std::string_view prefix;
    modifier m;
};
constexpr std::array<modifier_prefix, 3> prefixes = {{
    {"shift-", modifier::shift}, {"ctrl-", modifier::ctrl}, {"alt-", modifier::alt}}};

constexpr std::string_view raw_prefix = "raw:";

// Past any run, and far from overflowing.
constexpr std::int64_t max_script_frame = 10'000'000'000'000;

// A byte of 0x80 or more fails whether char is signed (it is negative) or unsigned (it is past
// '~').
bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// A character that may follow a modifier: a key of the main block other than
// Space (named "space") and ',' (named "comma", as ',' ends an item).
bool is_modifiable_character(char c) { return c > ' ' && c <= '~' && c != ','; }

std::optional<key> named(std::string_view name) {
    for (const key_name& n : key_names) {
        if (n.name == name) return n.k;
    }
    return std::nullopt;
}

// Capital digits need no case here, because parse_key has lowered the text already; -1 marks
// anything else.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The length is tested before any character is indexed. For example 1b:01 gives the digits 1, 11,
// 0, 1, hence character 27 and scan code 1.
std::optional<pc::keystroke> parse_raw(std::string_view text) {  // "CC:SS", lower case
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const int digits[] = {hex_digit(text[0]), hex_digit(text[1]), hex_digit(text[3]), hex_digit(text[4])};
    if (std::any_of(std::begin(digits), std::end(digits), [](int d) { return d < 0; })) return std::nullopt;
    return pc::keystroke{static_cast<std::uint8_t>(digits[0] * 16 + digits[1]), static_cast<std::uint8_t>(digits[2] * 16 + digits[3])};
}

// Every spelling by name, with its keystroke, in the order the writer prefers
// among spellings of one length.
struct spelling {
    std::string text;
    pc::keystroke key;
};

// Built on the first call and kept for the rest of the run, so key_text may hold pointers into it.
const std::vector<spelling>& named_spellings() {
    static const std::vector<spelling> all = [] {
        std::vector<spelling> out;
        auto add = [&out](std::string_view base, key k, std::optional<modifier_prefix> prefix) {
            const modifier m = prefix ? prefix->m : modifier::none;
            // A combination without a BIOS keystroke is left out, as parse_key would refuse that
            // spelling.
            if (const std::optional<pc::keystroke> typed = pc::bios_keystroke(k, m)) {
                out.push_back({std::string(prefix ? prefix->prefix : "") + std::string(base), *typed});
            }
        };
        for (const key_name& n : key_names) {
            add(n.name, n.k, std::nullopt);
            for (const modifier_prefix& p : prefixes) add(n.name, n.k, p);
        }
        for (char c = '!'; c <= '~'; ++c) {
            if (!is_modifiable_character(c) || (c >= 'A' && c <= 'Z')) continue;  // letters in lower case
            const std::optional<key> k = pc::key_for_character(static_cast<std::uint8_t>(c));
            // A shifted character names its key too (alt-: is alt-;); write the key's own.
            if (pc::bios_keystroke(*k, modifier::none)->character != c) continue;
            // The view points at the loop's own c, which is fine because add copies it into a
            // string before c moves on.
            for (const modifier_prefix& p : prefixes) add(std::string_view(&c, 1), *k, p);
        }
        return out;
    }();
    return all;
}

bool same(pc::keystroke a, pc::keystroke b) { return a.character == b.character && a.scan_code == b.scan_code; }

}  // namespace

// A single character is settled before the lowering below, so 'A' and 'a' stay different
// keystrokes, while Ctrl-C and ctrl-c are the same. Empty text matches no name and gives nothing.
std::optional<pc::keystroke> parse_key(std::string_view text) {
    if (text.size() == 1) {
        if (!is_printable(text[0])) return std::nullopt;
        return pc::keystroke{static_cast<std::uint8_t>(text[0]), 0};
    }
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = lower;
    if (rest.starts_with(raw_prefix)) return parse_raw(rest.substr(raw_prefix.size()));
    modifier m = modifier::none;
    // Only one prefix is taken off: ctrl-alt-x leaves alt-x, which is neither a name nor one
    // character, and so is refused.
    for (const modifier_prefix& p : prefixes) {
        if (rest.starts_with(p.prefix)) {
            m = p.m;
            rest.remove_prefix(p.prefix.size());
            break;
        }
    }
    std::optional<key> k = named(rest);
    if (!k && m != modifier::none && rest.size() == 1 && is_modifiable_character(rest[0])) {
        k = pc::key_for_character(static_cast<std::uint8_t>(rest[0]));
    }
    if (!k) return std::nullopt;
    return pc::bios_keystroke(*k, m);
}

std::string key_text(pc::keystroke key) {
    if (key.scan_code == 0 && is_printable(static_cast<char>(key.character))) return std::string(1, static_cast<char>(key.character));
    const spelling* best = nullptr;
    for (const spelling& s : named_spellings()) {
        // The strict comparison keeps the earlier entry on a tie.
        if (same(s.key, key) && (best == nullptr || s.text.size() < best->text.size())) best = &s;
    }
    if (best != nullptr) return best->text;
    char raw[16];
    std::snprintf(raw, sizeof raw, "raw:%02x:%02x", key.character, key.scan_code);
    return raw;
}

std::string key_script_text(std::span<const scripted_key> keys) {
    std::string text;
    for (const scripted_key& k : keys) {
        if (!text.empty()) text += ',';
        text += std::to_string(k.frame) + ':' + key_text(k.key);
    }
    return text;
}

// Keystrokes with character 0 or a control character keep their scan code, which key_text needs to
// find their name.
pc::keystroke as_recorded(pc::keystroke key) {
    if (is_printable(static_cast<char>(key.character))) key.scan_code = 0;
    return key;
}

key_script parse_key_script(std::string_view text) {
    key_script script;
    // The keys read so far are dropped, so an error never comes with part of a list.
    auto fail = [&script](std::string message) {
        script.keys.clear();
        script.error = std::move(message);
        return script;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t item_start = at;
        // With digits up to the end the search gives npos, which min turns into the text's size.
        at = std::min(text.find_first_not_of("0123456789", at), text.size());
        const whole_number frame_number = read_whole_number(text.substr(item_start, at - item_start));
        const std::int64_t frame = frame_number.value;
        // Tested before the ':' so that an overlong number is reported as too large even when
        // nothing follows it.
        if (frame_number.reading == number_reading::out_of_range || frame > max_script_frame) {
            return fail("frame number too large at '" + shown_text(text.substr(item_start)) + "'");
        }
        if (at == item_start || at >= text.size() || text[at] != ':') {
            return fail("expected F:K at '" + shown_text(text.substr(item_start)) + "'");
        }
        if (frame == 0) return fail("frame 0 at '" + shown_text(text.substr(item_start)) + "': frames count from 1");
        ++at;  // ':'
        if (at >= text.size()) return fail("missing key after '" + shown_text(text.substr(item_start)) + "'");
        // In 3:,,4:a the scan stops at once on the first ',', so that one character is the key and
        // the second ',' ends the item.
        std::size_t end = at;
        while (end < text.size() && text[end] != ',') ++end;
        // A key is one character, which may itself be ',' or ':', or runs to the next ','.
        const std::string_view key_text = end - at > 1 ? text.substr(at, end - at) : text.substr(at, 1);
        const std::optional<pc::keystroke> key = parse_key(key_text);
        if (!key) {
            if (key_text.size() == 1) return fail("key at '" + shown_text(text.substr(item_start)) + "' is not a printable ASCII character");
            return fail("unknown key name '" + shown_text(key_text) + "'");
        }
        script.keys.push_back({frame, *key});
        at += key_text.size();
        if (at < text.size()) {
            // Reached with another character only after a ',' key, as in 3:,x; any other key runs
            // up to a ',' or the end.
            if (text[at] != ',') return fail("expected ',' at '" + shown_text(text.substr(at)) + "'");
            ++at;
            // Without this test the loop would simply end and 1:a, would pass. The list 1:, is
            // good, as its ',' is the key.
            if (at == text.size()) return fail("list ends with ','");
        }
    }
    const auto by_frame = [](const scripted_key& a, const scripted_key& b) { return a.frame < b.frame; };
    // Must be read before the sort, which would make it true for every list. Keys of the same
    // frame count as in order.
    script.in_frame_order = std::is_sorted(script.keys.begin(), script.keys.end(), by_frame);
    // Stable, so keys of one frame keep the order typed: 5:a,3:b,5:c becomes b, a, c.
    std::stable_sort(script.keys.begin(), script.keys.end(), by_frame);
    return script;
}

}  // namespace ifsdrift::host
