// Outside text on its way into a message: escaped, and cut where long
// without breaking a UTF-8 character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/outside_text.hpp"

namespace {

using ifsdrift::host::shown_path;
using ifsdrift::host::shown_text;

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

TEST(outside_text, shown_text_escapes_control_characters_and_cuts_long_texts_with_their_length) {
    using namespace std::string_literals;
    const std::string e_acute = "\xc3\xa9";
    struct shown_case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::vector<shown_case> cases = {
        {"plain", "bogus", "bogus"},
        {"escapes, a NUL and DEL", "\x1b]2;x\x07\n\0\x7f"s, "\\x1B]2;x\\x07\\x0A\\x00\\x7F"},
        {"UTF-8 kept", "caf" + e_acute, "caf" + e_acute},
        {"as long as shown whole", std::string(64, 'a'), std::string(64, 'a')},
        {"one byte longer", std::string(65, 'a'), std::string(64, 'a') + "... (65 bytes)"},
        // A character across the cut is left out whole.
        {"a character across the cut", std::string(63, 'a') + e_acute + "b", std::string(63, 'a') + "... (66 bytes)"},
        {"escaped after the cut", std::string(64, '\x01') + "x", repeated("\\x01", 64) + "... (65 bytes)"},
        // What a terminal takes as a command, sent as UTF-8 or as the raw
        // eight-bit byte: OSC 52 (set the clipboard) ended by ST, then CSI 2J.
        {"C1 controls as UTF-8", "\u009d52;c;eA==\u009c\u009b2J", "\\u009D52;c;eA==\\u009C\\u009B2J"},
        {"C1 controls as raw bytes", "\x9d" "52;c\x9c\x9a", "\\x9D52;c\\x9C\\x9A"},
        {"the first and last C1 controls", "\u0080\u009f", "\\u0080\\u009F"},
        {"bidirectional overrides and embeddings", "txt.\u202egnp\u202c\u202a\u202b\u202d", "txt.\\u202Egnp\\u202C\\u202A\\u202B\\u202D"},
        {"bidirectional marks", "a\u200eb\u200fc\u061cd", "a\\u200Eb\\u200Fc\\u061Cd"},
        {"bidirectional isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"characters beside the controls kept", "\u00a0\u200d\u2070\u202f\u2065\U0001F600", "\u00a0\u200d\u2070\u202f\u2065\U0001F600"},
        {"an overlong form", "a\xc0\x80" "b", "a\\xC0\\x80b"},
        {"an overlong form of ESC", "\xe0\x80\x9b", "\\xE0\\x80\\x9B"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a lead byte that begins nothing", "\xf8\xff", "\\xF8\\xFF"},
        {"a character cut short, then text", "\xe2\x80x", "\\xE2\\x80x"},
        {"a character cut short at the end", "x\xe2\x80", "x\\xE2\\x80"},
        // No character is longer than four bytes: the cut goes back three at most.
        {"continuation bytes across the cut", std::string(70, '\x80'), repeated("\\x80", 61) + "... (70 bytes)"},
    };
    for (const shown_case& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

TEST(outside_text, a_path_is_shown_whole_to_its_own_length_then_cut_as_any_text) {
    const std::string folder = std::string(200, 'd') + "/";
    EXPECT_EQ(shown_path(folder + std::string(55, 'f')), folder + std::string(55, 'f'));
    EXPECT_EQ(shown_path(folder + std::string(100'000, 'f')), folder + std::string(55, 'f') + "... (100201 bytes)");
    EXPECT_EQ(shown_path("shots/\u202e\x1b[2J"), "shots/\\u202E\\x1B[2J");
}

}  // namespace
