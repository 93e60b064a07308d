// The strict reader of one JSON object that replay files are read with: the
// library parses, and each fault gets this reader's message, from what it
// checks itself (depth, names given twice, a NUL, what follows the object)
// or from where the library stopped: the file cut, or the line, column and
// byte at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/formats/json_object.hpp"

namespace {

namespace formats = ifsdrift::formats;
using formats::json;

// Feeds texts to read_json_object and checks the whole result. The first test is a table of faulty
// texts, each with its exact message, and wants no fields back from any of them. The second reads
// one good object and compares its fields, in the order of the text, by name, value, type of value
// and the spelling kept for numbers, then looks fields up by name. This message is shared by the
// rows whose text stops where more input could still have made it valid.
constexpr char truncated[] = "the file ends inside the object (truncated?)";

// The text is a std::string and not a char pointer because some rows hold a NUL, which would end a
// C string early.
struct bad_case {
    const char* name;
    std::string text;
    std::string error;
};

// A field whose value is a inside `levels` arrays.
std::string nested(int levels, const std::string& inner, bool closed = true) {
    // nested(2, "1") gives {"x":[[1]]}; with closed false the text stops right after inner,
    // leaving the arrays and the object open.
    std::string text = "{\"x\":" + std::string(levels, '[') + inner;
    return closed ? text + std::string(levels, ']') + "}" : text;
}

TEST(json_object, refuses_each_fault_with_the_message_for_where_it_is) {
    using namespace std::string_literals;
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
        {"no name", "{x:1}", "not JSON at line 1, column 2 ('x')"},
        {"a comma before the end", "{\"a\":1,}", "not JSON at line 1, column 8 ('}')"},
        {"a NUL for a name", "{\0}"s, "not JSON at line 1, column 2 ('\\x00')"},
        {"a name in the wrong quotes", "{'a':1}", "not JSON at line 1, column 2 (''')"},

        {"cut after a name", "{\"a\"", truncated},
        {"no colon", "{\"a\" 1}", "not JSON at line 1, column 6 ('1')"},
        {"a cut string for a colon", "{\"a\" \"b", truncated},
        {"a cut word for a colon", "{\"a\" tru", truncated},

        {"cut after a value", "{\"a\":1", truncated},
        {"no comma", "{\"a\":1 2}", "not JSON at line 1, column 8 ('2')"},
        {"a cut string for a comma", "{\"a\":1 \"b", truncated},
        {"a leading zero", "{\"a\":01}", "not JSON at line 1, column 7 ('1')"},
        {"a NUL for a comma", "{\"a\":1\0}"s, "not JSON at line 1, column 7 ('\\x00')"},
        {"no comma inside", "{\"a\":{\"b\":1 2}}", "not JSON at line 1, column 13 ('2')"},
        {"cut in an array", "{\"a\":[1", truncated},
        {"no comma in an array", "{\"a\":[1 2]}", "not JSON at line 1, column 9 ('2')"},

        {"cut before a value", "{\"a\":", truncated},
        {"a fault on the third line", "{\n\"a\":1,\n\"b\" x}", "not JSON at line 3, column 5 ('x')"},
        {"no value", "{\"a\":}", "not JSON at line 1, column 6 ('}')"},
        {"no value in an array", "{\"a\":[1,]}", "not JSON at line 1, column 9 (']')"},
        {"a value that is no value", "{\"a\":@}", "not JSON at line 1, column 6 ('@')"},
        {"a NUL for a value", "{\"a\":\0}"s, "not JSON at line 1, column 6 ('\\x00')"},
        {"a control character for a value", "{\"a\":\x1b}", "not JSON at line 1, column 6 ('\\x1B')"},
        {"a word cut short, then a line end", "{\"a\":tru\n", truncated},
        {"a word cut short, then white space", "{\"a\":[fals \r\n", truncated},
        {"a word misspelt, then a line end", "{\"a\":trux\n", "not JSON at line 1, column 9 ('x')"},
        {"a word misspelt", "{\"a\":trux}", "not JSON at line 1, column 9 ('x')"},
        {"a word misspelt at once", "{\"a\":fx}", "not JSON at line 1, column 7 ('x')"},
        {"a word cut short", "{\"a\":nul", truncated},

        {"a sign alone", "{\"a\":-}", "not JSON at line 1, column 7 ('}')"},
        {"a point alone", "{\"a\":1.}", "not JSON at line 1, column 8 ('}')"},
        {"an exponent alone", "{\"a\":1e+x}", "not JSON at line 1, column 9 ('x')"},
        {"cut after a sign", "{\"a\":-", truncated},
        {"cut after an exponent", "{\"a\":1e", truncated},
        {"a number past long double", "{\"a\":1e99999}", "not JSON at line 1, column 12 ('9')"},

        {"a control character", "{\"a\":\"x\x01\"}", "not JSON at line 1, column 8 ('\\x01')"},
        {"a NUL in a string", "{\"a\":\"x\0\"}"s, "not JSON at line 1, column 8 ('\\x00')"},
        {"an unknown escape", "{\"a\":\"\\q\"}", "not JSON at line 1, column 8 ('q')"},
        {"an unknown escape in a name", "{\"\\q\":1}", "not JSON at line 1, column 4 ('q')"},
        {"a bad \\u escape", "{\"a\":\"\\u12g4\"}", "not JSON at line 1, column 11 ('g')"},
        {"a low surrogate alone", "{\"a\":\"\\udc00\"}", "not JSON at line 1, column 12 ('0')"},
        {"a high surrogate alone", "{\"a\":\"\\ud800\"}", "not JSON at line 1, column 13 ('\"')"},
        {"a high surrogate, then an escape", "{\"a\":\"\\ud800\\n\"}", "not JSON at line 1, column 14 ('n')"},
        {"a high surrogate, then no low one", "{\"a\":\"\\ud800\\u0041\"}", "not JSON at line 1, column 18 ('1')"},
        {"not UTF-8", "{\"a\":\"\xff\"}", "not JSON at line 1, column 7 ('\\xFF')"},
        {"a string not closed", "{\"a\":\"abc", truncated},
        // A fault in the last byte is a fault, not a cut.
        {"cut at a control character", "{\"a\":\"x\x01", "not JSON at line 1, column 8 ('\\x01')"},
        {"cut after a backslash", "{\"a\":\"\\", truncated},
        {"cut at an unknown escape", "{\"a\":\"\\q", "not JSON at line 1, column 8 ('q')"},
        {"cut in a \\u escape", "{\"a\":\"\\u12", truncated},
        {"cut at a bad \\u escape", "{\"a\":\"\\u12g", "not JSON at line 1, column 11 ('g')"},
        {"cut in UTF-8", "{\"a\":\"\xc3", truncated},
        {"cut after a high surrogate", "{\"a\":\"\\ud800", truncated},
        {"cut after a high surrogate and no low one", "{\"a\":\"\\ud800\\u0041", "not JSON at line 1, column 18 ('1')"},
        {"a high surrogate, then a quote, then the end", "{\"a\":\"\\ud800\"", "not JSON at line 1, column 13 ('\"')"},
        {"a high surrogate, then a backslash, then the end", "{\"a\":\"\\ud800\\", truncated},

        {"too deep", nested(65, "1"), "not JSON: nested too deeply"},
        {"too deep for an empty array", nested(66, ""), "not JSON: nested too deeply"},
        {"too deep for a bad value", nested(65, "@"), "not JSON: nested too deeply"},
        {"cut too deep", nested(65, "", false), truncated},

        {"a field twice", "{\"a\":1,\"a\":2}", "field \"a\" is given twice"},
        {"a field twice, before a fault", "{\"a\":1,\"a\" x", "field \"a\" is given twice"},
        {"a field twice, once escaped", "{\"\\u0061\":1,\"a\":2}", "field \"a\" is given twice"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::json_object object = formats::read_json_object(c.text);
        EXPECT_EQ(object.error, c.error);
        // Fields read before the fault must not be handed out: {"a":1,"a":2} gives back no a at
        // all.
        EXPECT_TRUE(object.fields.empty());
    }
}

// The one text gathers the edges of what is taken: white space round the object, escapes with a
// surrogate pair, numbers too large for 64 bits, and 64 nested arrays, one fewer than the first
// depth refused above.
TEST(json_object, keeps_strings_and_numbers_as_typed_values_and_other_values_as_null) {
    const formats::json_object object = formats::read_json_object(
        " {\"s\":\"a\\\"\\u00e9\\ud83d\\ude00\",\"zero\":-0,\"f\":2.50E+3,\"big\":99999999999999999999,"
        "\"low\":-9223372036854775809,\"wide\":1e999,\"t\":true,\"n\":null,"
        "\"o\":{\"s\":1,\"s\":[]},\"deep\":" +
        std::string(64, '[') + "1" + std::string(64, ']') + "}\n");
    // Fatal, since after an error there are no fields to compare.
    ASSERT_EQ(object.error, "");
    struct expected {
        const char* name;
        json value;
        std::string written;  // a number's
    };
    // Whole numbers that do not fit 64 bits become long double: big is above the unsigned limit of
    // 18446744073709551615, and low is one below the signed minimum. The spelling is kept beside
    // the value, so f is 2500 but written as 2.50E+3. The exception is -0, which becomes the
    // integer 0 and is written "0". true, null, the object and the arrays all come out as null
    // with nothing written.
    const std::vector<expected> fields = {
        {"s", "a\"\xc3\xa9\xf0\x9f\x98\x80", ""},
        {"zero", std::int64_t{0}, "0"},
        {"f", 2500.0L, "2.50E+3"},
        {"big", 99999999999999999999.0L, "99999999999999999999"},
        {"low", -9223372036854775809.0L, "-9223372036854775809"},
        {"wide", 1e999L, "1e999"},
        {"t", nullptr, ""},
        {"n", nullptr, ""},
        // Inside a value nobody reads, a name given twice does no harm.
        {"o", nullptr, ""},
        {"deep", nullptr, ""},
    };
    // Fatal, because the loop uses one index for both lists and would run past the end of a
    // shorter one.
    ASSERT_EQ(object.fields.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(object.fields[i].name, fields[i].name);
        EXPECT_EQ(object.fields[i].value, fields[i].value);
        // Checked besides the value so that a zero kept as a floating-point number cannot pass for
        // the signed integer 0.
        EXPECT_EQ(object.fields[i].value.type(), fields[i].value.type());
        EXPECT_EQ(object.fields[i].written, fields[i].written);
    }
    // find points at the field inside the object, not at a copy, so the pointer is good only while
    // the object and its list of fields stay as they are. Index 2 is f, after s and zero.
    EXPECT_EQ(object.find("f"), &object.fields[2]);
    EXPECT_EQ(object.find("absent"), nullptr);
}

}  // namespace
