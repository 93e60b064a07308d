// The strict reader of one JSON object that replay files are read with: the
// library parses, and each fault gets this reader's message, which looks at
// one character where the library looks at a whole token, and calls a file
// cut when it ends where the fault is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/formats/json_object.hpp"

namespace {

namespace formats = ifsdrift::formats;
using formats::json_kind;

// The message for a text that stops at its fault. Rows are compared in full, so a change of
// wording in the reader has to be made here as well.
constexpr char truncated[] = "the file ends inside the object (truncated?)";
constexpr char lone_surrogate[] = "not JSON: a lone surrogate in a string";

// One refused text. The name goes only into the trace of a failed check, so it can be changed
// freely.
struct bad_case {
    const char* name;
    // A std::string and not a char pointer, because some texts hold a NUL: "{}\0x"s is four bytes,
    // and cut at the NUL it would be the valid object {}.
    std::string text;
    std::string error;
};

// A field whose value is a inside `levels` arrays.
std::string nested(int levels, const std::string& inner, bool closed = true) {
    // With levels 2 and inner 1 this gives {"x":[[1]]}. The object's own brace is not counted in
    // levels.
    std::string text = "{\"x\":" + std::string(levels, '[') + inner;
    // Left open, the text stops right after inner, so nested(65, "", false) ends on its 65th
    // opening bracket.
    return closed ? text + std::string(levels, ']') + "}" : text;
}

// The rows go by where the reader stands when it meets the fault: outside the object, at a name, a
// colon, a comma, a value, then inside numbers and strings, then depth and repeated names. Many
// faults come in two forms, one with more text after the fault and one where the text ends there,
// since the two get different messages.
TEST(json_object, refuses_each_fault_with_the_message_for_where_it_is) {
    using namespace std::string_literals;
    // A text with a NUL needs the s suffix, or its conversion to std::string stops at the NUL. The
    // messages follow from where reading stops: in 01 the 0 is a whole number, so the 1 stands
    // where a comma or '}' is due. The depth rows put the fault at a value inside the 65th array:
    // 65 brackets and then the end is only a cut file, but a 1, an '@' or a 66th bracket there is
    // too deep. A repeated name is refused before its colon is looked for, and names are compared
    // after their escapes are decoded.
    const std::vector<bad_case> cases = {
        {"nothing", "", "the file is empty"},
        {"white space", " \t\r\n", "the file is empty"},
        {"an array", "[1]", "not JSON: it does not start with '{'"},
        {"a byte order mark", "\xEF\xBB\xBF{}", "not JSON: it does not start with '{'"},
        {"a second object", "{} {}", "not JSON: more follows the object"},
        {"a cut string after", "{} \"abc", "not JSON: more follows the object"},
        // The library takes a NUL for the end of its input.
        {"a NUL after", "{}\0x"s, "not JSON: more follows the object"},

        {"cut before a name", "{\"a\":1,", truncated},
        {"no name", "{x:1}", "not JSON: expected a field name"},
        {"a comma before the end", "{\"a\":1,}", "not JSON: expected a field name"},
        {"a NUL for a name", "{\0}"s, "not JSON: expected a field name"},
        {"a name in the wrong quotes", "{'a':1}", "not JSON: expected a field name"},

        {"cut after a name", "{\"a\"", truncated},
        {"no colon", "{\"a\" 1}", "not JSON: expected ':'"},
        {"a cut string for a colon", "{\"a\" \"b", "not JSON: expected ':'"},
        {"a cut word for a colon", "{\"a\" tru", "not JSON: expected ':'"},

        {"cut after a value", "{\"a\":1", truncated},
        {"no comma", "{\"a\":1 2}", "not JSON: expected '}'"},
        {"a cut string for a comma", "{\"a\":1 \"b", "not JSON: expected '}'"},
        {"a leading zero", "{\"a\":01}", "not JSON: expected '}'"},
        {"a NUL for a comma", "{\"a\":1\0}"s, "not JSON: expected '}'"},
        {"no comma inside", "{\"a\":{\"b\":1 2}}", "not JSON: expected '}'"},
        {"cut in an array", "{\"a\":[1", truncated},
        {"no comma in an array", "{\"a\":[1 2]}", "not JSON: expected ']'"},

        {"cut before a value", "{\"a\":", truncated},
        {"no value", "{\"a\":}", "not JSON: unexpected '}'"},
        {"no value in an array", "{\"a\":[1,]}", "not JSON: unexpected ']'"},
        {"a value that is no value", "{\"a\":@}", "not JSON: unexpected '@'"},
        {"a NUL for a value", "{\"a\":\0}"s, "not JSON: unexpected '\\x00'"},
        {"a control character for a value", "{\"a\":\x1b}", "not JSON: unexpected '\\x1B'"},
        {"a word cut short, then a line end", "{\"a\":tru\n", truncated},
        {"a word cut short, then white space", "{\"a\":[fals \r\n", truncated},
        {"a word misspelt, then a line end", "{\"a\":trux\n", "not JSON: unexpected 't'"},
        {"a word misspelt", "{\"a\":trux}", "not JSON: unexpected 't'"},
        {"a word misspelt at once", "{\"a\":fx}", "not JSON: unexpected 'f'"},
        {"a word cut short", "{\"a\":nul", truncated},

        {"a sign alone", "{\"a\":-}", "not JSON: a number without digits"},
        {"a point alone", "{\"a\":1.}", "not JSON: a number without digits"},
        {"an exponent alone", "{\"a\":1e+x}", "not JSON: a number without digits"},
        {"cut after a sign", "{\"a\":-", truncated},
        {"cut after an exponent", "{\"a\":1e", truncated},
        {"a number past long double", "{\"a\":1e99999}", "not JSON: a number too large to read"},

        {"a control character", "{\"a\":\"x\x01\"}", "not JSON: a control character inside a string"},
        {"a NUL in a string", "{\"a\":\"x\0\"}"s, "not JSON: a control character inside a string"},
        {"an unknown escape", "{\"a\":\"\\q\"}", "not JSON: an unknown escape in a string"},
        {"an unknown escape in a name", "{\"\\q\":1}", "not JSON: an unknown escape in a string"},
        {"a bad \\u escape", "{\"a\":\"\\u12g4\"}", "not JSON: a bad \\u escape in a string"},
        {"a low surrogate alone", "{\"a\":\"\\udc00\"}", lone_surrogate},
        {"a high surrogate alone", "{\"a\":\"\\ud800\"}", lone_surrogate},
        {"a high surrogate, then an escape", "{\"a\":\"\\ud800\\n\"}", lone_surrogate},
        {"a high surrogate, then no low one", "{\"a\":\"\\ud800\\u0041\"}", lone_surrogate},
        {"not UTF-8", "{\"a\":\"\xff\"}", "not JSON: a string that is not UTF-8"},
        {"a string not closed", "{\"a\":\"abc", truncated},
        // The fault is the last byte: the file was cut there.
        {"cut at a control character", "{\"a\":\"x\x01", truncated},
        {"cut after a backslash", "{\"a\":\"\\", truncated},
        {"cut at an unknown escape", "{\"a\":\"\\q", truncated},
        {"cut in a \\u escape", "{\"a\":\"\\u12", truncated},
        {"cut at a bad \\u escape", "{\"a\":\"\\u12g", truncated},
        {"cut in UTF-8", "{\"a\":\"\xc3", truncated},
        {"cut after a high surrogate", "{\"a\":\"\\ud800", truncated},
        {"cut after a high surrogate and no low one", "{\"a\":\"\\ud800\\u0041", truncated},
        // ... but after a high surrogate only a second escape is read.
        {"a high surrogate, then a quote, then the end", "{\"a\":\"\\ud800\"", lone_surrogate},
        {"a high surrogate, then a backslash, then the end", "{\"a\":\"\\ud800\\", lone_surrogate},

        {"too deep", nested(65, "1"), "not JSON: nested too deeply"},
        {"too deep for an empty array", nested(66, ""), "not JSON: nested too deeply"},
        {"too deep for a bad value", nested(65, "@"), "not JSON: nested too deeply"},
        {"cut too deep", nested(65, "", false), truncated},

        {"a field twice", "{\"a\":1,\"a\":2}", "field \"a\" is given twice"},
        {"a field twice, before a fault", "{\"a\":1,\"a\" x", "field \"a\" is given twice"},
        {"a field twice, once escaped", "{\"\\u0061\":1,\"a\":2}", "field \"a\" is given twice"},
    };
    for (const bad_case& c : cases) {
        // The checks below do not stop the loop, so one run can report several rows, and this name
        // tells them apart.
        SCOPED_TRACE(c.name);
        const formats::json_object object = formats::read_json_object(c.text);
        EXPECT_EQ(object.error, c.error);
        // A refused text leaves no fields behind, not even those read before the fault:
        // {"a":1,"a":2} fails at the second name, and the first a must be gone too.
        EXPECT_TRUE(object.fields.empty());
    }
}

// A string's text is its decoded value in UTF-8, while a number's text is its spelling in the
// file, neither rounded nor rewritten. Other values leave only their kind, so a caller cannot tell
// true from null or from an object by these members.
TEST(json_object, keeps_strings_and_numbers_as_written_and_other_values_as_their_kind) {
    // The space before the object and the line end after it are allowed. The numbers are picked at
    // the edges: big does not fit 64 bits, low is one below the smallest signed 64-bit integer,
    // and wide is past a double yet accepted, where 1e99999 is refused above. The 64 arrays of
    // deep are the most that may enclose a value; one more is refused.
    const formats::json_object object = formats::read_json_object(
        " {\"s\":\"a\\\"\\u00e9\\ud83d\\ude00\",\"zero\":-0,\"f\":2.50E+3,\"big\":99999999999999999999,"
        "\"low\":-9223372036854775809,\"wide\":1e999,\"t\":true,\"n\":null,"
        "\"o\":{\"s\":1,\"s\":[]},\"deep\":" +
        std::string(64, '[') + "1" + std::string(64, ']') + "}\n");
    // An assertion, so that a refused text reports its message here and the test does not go on to
    // compare fields that are not there.
    ASSERT_EQ(object.error, "");
    struct expected {
        const char* name;
        json_kind kind;
        std::string text;
    };
    const std::vector<expected> fields = {
        {"s", json_kind::string, "a\"\xc3\xa9\xf0\x9f\x98\x80"},
        {"zero", json_kind::number, "-0"},
        {"f", json_kind::number, "2.50E+3"},
        {"big", json_kind::number, "99999999999999999999"},
        {"low", json_kind::number, "-9223372036854775809"},
        {"wide", json_kind::number, "1e999"},
        {"t", json_kind::other, ""},
        {"n", json_kind::other, ""},
        // Inside a value nobody reads, a name given twice does no harm.
        {"o", json_kind::other, ""},
        {"deep", json_kind::other, ""},
    };
    // Has to stop the test on a mismatch: the loop indexes object.fields by the length of the
    // expected list and would run past the end of a shorter one.
    ASSERT_EQ(object.fields.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(object.fields[i].name, fields[i].name);
        EXPECT_EQ(object.fields[i].kind, fields[i].kind);
        EXPECT_EQ(object.fields[i].text, fields[i].text);
    }
    // Addresses are compared, not contents: find has to point at the element inside object.fields,
    // here the third, and not at a copy. The pointer is therefore good only as long as that
    // element is.
    EXPECT_EQ(object.find("f"), &object.fields[2]);
    // A name that is not there gives a null pointer, so callers must test the result before they
    // use it.
    EXPECT_EQ(object.find("absent"), nullptr);
}

}  // namespace
