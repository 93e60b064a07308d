// The page's numbers and trace flag, checked by the module with the command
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

}  // namespace
}  // namespace ifsdrift::web
