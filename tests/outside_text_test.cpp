// Outside text on its way into a message: escaped, and cut where long
// without breaking a UTF-8 character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/outside_text.hpp"

namespace {

using ifsdrift::host::shown_text;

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
        {"escaped after the cut", std::string(64, '\x01') + "x", [] {
             std::string escaped;
             for (int i = 0; i < 64; ++i) escaped += "\\x01";
             return escaped + "... (65 bytes)";
         }()},
    };
    for (const shown_case& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

}  // namespace
