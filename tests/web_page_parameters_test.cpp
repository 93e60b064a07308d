// The page's numbers, trace flag and keys, checked by the module with the command
// lines' reader and limits; the page puts "NAME: 'VALUE' " before the problem.
#include "hosts/web/page_parameters.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ifsdrift::web {
namespace {

TEST(page_parameters, take_the_command_lines_numbers_and_say_why_not) {
    const struct {
        const char* name;
        std::string value;
        const char* problem;
    } cases[] = {
        {"seed", "0", ""},
        {"seed", "65535", ""},
        {"seed", "65536", "is not a whole number from 0 to 65535"},
        {"seed", "abc", "is not a whole number from 0 to 65535"},
        {"seed", "", "is not a whole number from 0 to 65535"},
        {"seed", std::string("12\0", 3), "is not a whole number from 0 to 65535"},
        {"fps", "0", ""},
        {"fps", "1000", ""},
        {"fps", "-1", "is not a whole number from 0 to 1000"},
        {"fps", "-0", "is not a whole number from 0 to 1000"},
        {"frames", "9007199254740991", ""},
        {"frames", "9007199254740992", "is not a whole number from 1 to 9007199254740991"},
        {"frames", "0", "is not a whole number from 1 to 9007199254740991"},
        {"trace", "1", ""},
        {"trace", "0", ""},
        {"trace", "yes", "is not 0 or 1"},
        {"trace", "", "is not 0 or 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parameter_problem(c.name, c.value), c.problem) << c.name << "=" << c.value;
    }
    EXPECT_NE(parameter_problem("sed", "4"), "") << "a name the page does not take";
}

// The keys take a replay file's limit, the link being a replay in a URL; a
// NUL is a byte of the text like any other, not its end, and is shown escaped.
TEST(page_parameters, keys_take_the_key_grammar_and_a_replay_files_limit) {
    using namespace std::string_literals;
    std::string most;
    for (int i = 0; i < 1'000'000; ++i) most += i == 0 ? "1:e" : ",1:e";
    const struct {
        const char* what;
        std::string keys;
        std::string problem;
    } cases[] = {
        {"none", "", ""},
        {"a list", "5:e,9:esc", ""},
        {"a bad key", "5:bogus", "unknown key name 'bogus'"},
        {"a NUL after a good key", "5:e\0,9:x"s, "unknown key name 'e\\x00'"},
        {"a NUL as the key", "5:\0"s, "key at '5:\\x00' is not a printable ASCII character"},
        {"a replay file's most", most, ""},
        {"one more", most + ",2:q", "more than 1000000 keys"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_problem(c.keys), c.problem) << c.what;
    }
}

}  // namespace
}  // namespace ifsdrift::web
