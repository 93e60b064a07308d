// The command line's key names and lists, and the writer that spells any
// keystroke back in them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"

namespace ifsdrift::host {
namespace {

// One keystroke with its one spelling from the writer. Other spellings that parse to the same
// keystroke belong in the test of parse_key further down.
struct spelled {
    const char* text;
    // The two bytes of the keystroke, each 0 to 255, so the casts in the test lose nothing. The
    // scan code matters as much as the character: ',' with 0 is spelled "," but with 0x33 it is
    // "comma".
    int character, scan_code;
};

// Each spelling the writer gives, with what the PC's BIOS buffers for it.
const spelled spellings[] = {
    {"e", 'e', 0},            {",", ',', 0},             {":", ':', 0},             {" ", ' ', 0},
    {"space", ' ', 0x39},     {"esc", 27, 0x01},         {"enter", 13, 0x1C},       {"tab", 9, 0x0F},
    {"backspace", 8, 0x0E},   {"up", 0, 0x48},           {"pgdn", 0, 0x51},         {"del", 0, 0x53},
    {"f1", 0, 0x3B},          {"f12", 0, 0x86},          {"comma", ',', 0x33},
    {"ctrl-a", 1, 0x1E},      {"ctrl-c", 3, 0x2E},       {"ctrl-z", 26, 0x2C},      {"ctrl-[", 0x1B, 0x1A},
    {"ctrl-2", 0, 0x03},      {"ctrl-6", 0x1E, 0x07},    {"ctrl--", 0x1F, 0x0C},    {"ctrl-enter", 10, 0x1C},
    {"ctrl-backspace", 0x7F, 0x0E},  // the DEL character
    {"alt-x", 0, 0x2D},       {"alt-1", 0, 0x78},        {"alt-0", 0, 0x81},        {"alt-=", 0, 0x83},
    {"alt-[", 0, 0x1A},       {"alt-comma", 0, 0x33},    {"alt-esc", 0, 0x01},      {"alt-tab", 0, 0xA5},
    {"shift-f1", 0, 0x54},    {"ctrl-f1", 0, 0x5E},      {"alt-f4", 0, 0x6B},       {"alt-f12", 0, 0x8C},
    {"shift-tab", 0, 0x0F},   {"shift-a", 'A', 0x1E},    {"shift-1", '!', 0x02},
    {"ctrl-up", 0, 0x8D},     {"alt-up", 0, 0x98},       {"ctrl-home", 0, 0x77},    {"alt-del", 0, 0xA3},
    {"raw:03:00", 3, 0},      {"raw:00:00", 0, 0},       {"raw:7f:00", 0x7F, 0},    {"raw:ff:ff", 0xFF, 0xFF},
    {"raw:61:1e", 'a', 0x1E}, {"raw:00:4c", 0, 0x4C},
};

// Checks both directions for each row. The raw form, character and then scan code as two hex
// digits each, is what remains when no shorter name fits: 'a' with 0 is just a, but 'a' with 0x1E
// is raw:61:1e.
TEST(key_text, each_keystroke_is_spelled_the_shortest_way) {
    for (const spelled& s : spellings) {
        SCOPED_TRACE(s.text);
        const pc::keystroke key{static_cast<std::uint8_t>(s.character), static_cast<std::uint8_t>(s.scan_code)};
        EXPECT_EQ(key_text(key), s.text);
        const std::optional<pc::keystroke> parsed = parse_key(s.text);
        // Stops before the lines below would read an empty optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->character, s.character);
        EXPECT_EQ(parsed->scan_code, s.scan_code);
    }
}

// Goes through all 65,536 pairs of bytes, including those no key can produce, so key_text must
// have a spelling for every value and no two keystrokes may share one.
TEST(key_text, every_keystroke_reads_back_as_itself) {
    for (int character = 0; character < 256; ++character) {
        for (int scan_code = 0; scan_code < 256; ++scan_code) {
            const pc::keystroke key{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan_code)};
            const std::string text = key_text(key);
            const std::optional<pc::keystroke> back = parse_key(text);
            // Assertions here, unlike in the table test above, end the test at the first bad pair
            // instead of reporting thousands.
            ASSERT_TRUE(back.has_value()) << text;
            ASSERT_EQ(back->character, character) << text;
            ASSERT_EQ(back->scan_code, scan_code) << text;
            ASSERT_TRUE(text == "," || text.find(',') == std::string::npos) << text;  // ',' ends an item
        }
    }
}

// Case does not matter in names of keys and modifiers or in raw digits. A character typed with
// another key's help stands for that key, so alt-: is alt-;, and Shift changes nothing where the
// keystroke is the same, as with up.
TEST(parse_key, reads_other_spellings_of_the_same_keys) {
    const std::pair<const char*, const char*> same[] = {
        {"CTRL-C", "ctrl-c"}, {"Alt-X", "alt-x"}, {"F1", "f1"},     {"ESC", "esc"},         {"alt-:", "alt-;"},
        {"ctrl-A", "ctrl-a"}, {"RAW:0A:1C", "ctrl-enter"},          {"shift-up", "up"},     {"ctrl-esc", "esc"},
        {"raw:20:39", "space"}, {"alt-space", "space"}};
    for (const auto& [other, shortest] : same) {
        SCOPED_TRACE(other);
        const std::optional<pc::keystroke> a = parse_key(other);
        const std::optional<pc::keystroke> b = parse_key(shortest);
        ASSERT_TRUE(a.has_value() && b.has_value());
        // The parsed keystroke does not remember how it was spelled: RAW:0A:1C is written back as
        // ctrl-enter.
        EXPECT_EQ(key_text(*a), shortest);
        EXPECT_EQ(a->character, b->character);
        EXPECT_EQ(a->scan_code, b->scan_code);
    }
}

// The refusals have different grounds: ctrl-1 and ctrl-= are real key presses for which the BIOS
// buffers nothing, two modifiers together are not taken, raw needs exactly two digits on each
// side, and alt-, has to be written alt-comma.
TEST(parse_key, refuses_what_names_no_keystroke) {
    for (const char* text : {"", "ee", "f0", "f13", "f01", "ctrl-1", "ctrl-;", "ctrl-=", "ctrl-", "alt-", "meta-x",
                             "ctrl-alt-x", "alt-,", "ctrl- ", "shift-ctrl-a", "raw:", "raw:3:2e", "raw:03:2", "raw:003:2e",
                             "raw:0g:00", "raw:03-2e", "raw:03:2e:", "\x7f", "\t"}) {
        EXPECT_FALSE(parse_key(text).has_value()) << text;
    }
}

// Turns the keys into nested pairs of plain numbers, which compare with == as whole lists. The
// order is kept, and the script's error is left out, so callers check that themselves.
std::vector<std::pair<std::int64_t, std::pair<int, int>>> as_list(const key_script& script) {
    std::vector<std::pair<std::int64_t, std::pair<int, int>>> out;
    for (const scripted_key& k : script.keys) out.push_back({k.frame, {k.key.character, k.key.scan_code}});
    return out;
}

TEST(parse_key_script, reads_lists_with_every_kind_of_key) {
    using list = std::vector<std::pair<std::int64_t, std::pair<int, int>>>;
    // The character right after F: is a key even when it is a comma or a colon, so 1:,,2::,3:, is
    // the key ',' in frame 1, ':' in frame 2 and ',' in frame 3. The result is ordered by frame,
    // 5, 4, 6 becoming 4, 5, 6, and keys of the same frame stay in the order written.
    const std::pair<const char*, list> cases[] = {
        {"", {}},
        {"10:e,20:3,30:n,31:W,35:f2", {{10, {'e', 0}}, {20, {'3', 0}}, {30, {'n', 0}}, {31, {'W', 0}}, {35, {0, 0x3C}}}},
        {"1:,,2::,3:,", {{1, {',', 0}}, {2, {':', 0}}, {3, {',', 0}}}},
        {"5:ctrl-c,4:raw:03:2e,6:alt-f4", {{4, {3, 0x2E}}, {5, {3, 0x2E}}, {6, {0, 0x6B}}}},
        {"2:alt-[,2:ctrl-\\,2:comma", {{2, {0, 0x1A}}, {2, {0x1C, 0x2B}}, {2, {',', 0x33}}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const key_script script = parse_key_script(text);
        EXPECT_EQ(script.error, "");
        EXPECT_EQ(as_list(script), expected);
        // Writes the parsed keys as a list and reads it again. The text may differ from the first,
        // raw:03:2e becoming ctrl-c, but the keys may not.
        const key_script again = parse_key_script(key_script_text(script.keys));
        EXPECT_EQ(as_list(again), expected);
    }
}

TEST(parse_key_script, refuses_bad_lists_and_says_where) {
    // Each message is only a fragment that the error must contain. Frames count from 1, so 0 is
    // refused, and 99999999999999 is too large although it would fit 64 bits. A comma at the end
    // is a fault in 10:e, because the key is already complete there.
    const std::pair<const char*, const char*> cases[] = {
        {"10e", "expected F:K"},          {"10:", "missing key"},         {"10:e,", "ends with ','"},
        {":e", "expected F:K"},           {"10:ee", "unknown key name 'ee'"}, {"5:f13", "'f13'"},
        {"0:e", "frame 0"},               {"3:e;", "'e;'"},               {"3:ctrl-1", "'ctrl-1'"},
        {"3:raw:3:2e", "'raw:3:2e'"},     {"3:\x7f", "not a printable"},  {"3:,x", "expected ','"},
        {"99999999999999:e", "too large"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        const key_script script = parse_key_script(text);
        EXPECT_NE(script.error.find(message), std::string::npos) << script.error;
        // One bad item refuses the whole list: in 10:e, the first item is good, yet no key is
        // returned.
        EXPECT_TRUE(script.keys.empty());
    }
}

// The frame is written again for each key, even when several share it. The last item shows a list
// that may end with a comma, since there the comma is the key itself.
TEST(key_script_text, writes_frames_and_keys_in_order_given) {
    const std::vector<scripted_key> keys = {{3, {3, 0x2E}}, {3, {'x', 0}}, {12, {0, 0x48}}, {12, {',', 0}}};
    EXPECT_EQ(key_script_text(keys), "3:ctrl-c,3:x,12:up,12:,");
    EXPECT_EQ(key_script_text({}), "");
}

}  // namespace
}  // namespace ifsdrift::host
