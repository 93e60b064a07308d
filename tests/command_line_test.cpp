// The reader of option tables: the spellings each set of rules takes, the
// prefixes and the stray forms it refuses with today's messages, and the
// option lines of --help drawn from the table.
#include "hosts/common/command_line.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ifsdrift::host {
namespace {

// Runs the option reader on a small made-up table and compares both the message it returns and the
// options it fills in. The rows join an option's description to the function that stores its value
// here, and the same rows feed the help text. Reading cases pair a set of spelling rules with
// arguments, and an empty message means success. The members are optional where a test must tell
// an option not given from one given. The last test takes the number reader by itself.
struct sample_options {
    bool loud = false;
    std::optional<int> count;
    std::optional<std::int64_t> limit;
    std::optional<std::string> name;
    bool help = false;
};

// The member is a template argument, so one function serves options of different integer types and
// fits the table as a plain function. An empty string reports success; any other text is the
// message, and the member is then left as it was.
template <auto member>
std::string take_number(sample_options& options, const given_option& given) {
    // Text that is no number and a number outside the row's range both come back empty, so they
    // share one message. `-count=12` gives "-count: bad number '12'", with the option spelled as
    // the user wrote it.
    const std::optional<std::int64_t> number = whole_number_in(given.value, given.spec.range);
    if (!number) return std::string(given.spelling) + ": bad number '" + std::string(given.value) + "'";
    store_number(options.*member, *number);
    return {};
}

// Takes any text, including none, so `--name-of-it=` stores an empty name rather than leaving the
// option unset. A second use overwrites the first.
std::string take_name(sample_options& options, const given_option& given) {
    options.name = std::string(given.value);
    return {};
}

// The default of 3 is only text for the help: a reading without --count leaves that member empty.
// The pair that cannot go together is declared on one row, name-of-it, and must be refused in
// either order. Its long name also tests a help line too wide for the column.
constexpr option_row<sample_options> sample_rows[] = {
    {{"loud", 0, value_kind::none, "", {}, {}, "be loud"}, set_flag<&sample_options::loud>},
    {{"count", 0, value_kind::number, "N", {1, 9}, 3, "how many {range};\ndefault: {default}"},
     take_number<&sample_options::count>},
    {{"limit", 0, value_kind::number, "N", {1, std::numeric_limits<std::int64_t>::max()}, {}, "at most N {range}"},
     take_number<&sample_options::limit>},
    {{"name-of-it", 0, value_kind::text, "TEXT", {}, {}, "a name", "limit"}, take_name},
    {{"help", 'h', value_kind::none, "", {}, {}, "show help"}, set_flag<&sample_options::help>},
};

// With operand marks, "-" counts as an operand and "--" ends the options; under the plain rules
// below, both are unknown options.
constexpr spelling_rules x_style{.one_dash_long_names = true, .operand_marks = true, .help_shows_short_names = true};
constexpr spelling_rules gnu_style{};

// Lists what is set in a fixed order, not in the order given, with a space before each item:
// `-help --loud` reads " loud help". Expected texts in the cases must follow this order.
std::string described(const sample_options& o) {
    std::string text;
    if (o.loud) text += " loud";
    if (o.count) text += " count=" + std::to_string(*o.count);
    if (o.limit) text += " limit=" + std::to_string(*o.limit);
    if (o.name) text += " name=" + *o.name;
    if (o.help) text += " help";
    return text;
}

struct reading_case {
    // A reference is enough, as both rule sets are namespace-scope constants that outlive the
    // cases.
    const spelling_rules& rules;
    // Strings with their own length, not C strings, so that a case can carry a NUL inside an
    // argument.
    std::vector<std::string> arguments;
    std::string error;  // empty: read well, into `options`
    // Compared only when the reading succeeds; refused cases leave it empty.
    const char* options;
};

// One after another, so that each reading after a refused one shows that
// getopt's state starts afresh (-hh leaves it inside an argument).
const reading_case reading_cases[] = {
    // Taken: two dashes or, by X's rules, one; the value after '=' or as the next argument.
    {x_style, {"--loud", "-count", "4"}, "", " loud count=4"},
    {x_style, {"-loud", "--count=5", "-limit=9223372036854775807"}, "", " loud count=5 limit=9223372036854775807"},
    {x_style, {"--name-of-it", "--loud"}, "", " name=--loud"},
    {x_style, {"-name-of-it=a=b"}, "", " name=a=b"},
    {x_style, {"--name-of-it="}, "", " name="},
    // A NUL in a value is part of it.
    {x_style, {"--count", std::string("1\0", 2)}, std::string("--count: bad number '1\0'", 24), ""},
    {x_style, {std::string("--count=1\0", 10)}, std::string("--count: bad number '1\0'", 24), ""},
    {x_style, {"-hh"}, "unknown option '-hh'", ""},
    {x_style, {"-h"}, "", " help"},
    {x_style, {"-help", "--loud", "--"}, "", " loud help"},
    {gnu_style, {"--loud", "-h", "--count", "-1"}, "--count: bad number '-1'", ""},
    {gnu_style, {"--help", "--count", "2"}, "", " count=2 help"},
    // Prefixes getopt would take for a whole name are refused.
    {x_style, {"--lou"}, "unknown option '--lou'", ""},
    {x_style, {"-lou"}, "unknown option '-lou'", ""},
    {x_style, {"--cou", "5"}, "unknown option '--cou'", ""},
    {x_style, {"--cou"}, "unknown option '--cou'", ""},
    {x_style, {"--cou=5"}, "option '--cou' takes no value", ""},
    {x_style, {"--h"}, "unknown option '--h'", ""},
    {gnu_style, {"--he"}, "unknown option '--he'", ""},
    // Values where none is taken, and none where one is.
    {x_style, {"--loud=1"}, "option '--loud' takes no value", ""},
    {x_style, {"-loud=1"}, "option '-loud' takes no value", ""},
    {x_style, {"--frob=1"}, "option '--frob' takes no value", ""},
    {x_style, {"-h=1"}, "unknown option '-h=1'", ""},
    {x_style, {"--count"}, "option '--count' needs a value", ""},
    {x_style, {"--loud", "-count"}, "option '-count' needs a value", ""},
    // One dash spells no long name by GNU's rules.
    {gnu_style, {"-loud"}, "unknown option '-loud'", ""},
    {gnu_style, {"-loud=1"}, "unknown option '-loud=1'", ""},
    {gnu_style, {"-hx"}, "unknown option '-hx'", ""},
    {x_style, {"---loud"}, "unknown option '---loud'", ""},
    // Operands, and "-" and "--".
    {x_style, {"stray"}, "unexpected argument 'stray'", ""},
    {x_style, {""}, "unexpected argument ''", ""},
    {x_style, {"-"}, "unexpected argument '-'", ""},
    {x_style, {"--", "--loud"}, "unexpected argument '--loud'", ""},
    {gnu_style, {"-"}, "unknown option '-'", ""},
    {gnu_style, {"--loud", "--"}, "unknown option '--'", ""},
    {gnu_style, {"stray"}, "unexpected argument 'stray'", ""},
    // The first problem, in the order written, is the one told.
    {x_style, {"--count", "0", "--frob"}, "--count: bad number '0'", ""},
    {x_style, {"--frob", "--count", "0"}, "unknown option '--frob'", ""},
    {x_style, {"stray", "--frob"}, "unexpected argument 'stray'", ""},
    // Options that cannot go together, named as written and in the order
    // given, whichever of the two rows declares the pair.
    {x_style, {"--limit", "5", "--name-of-it", "x"}, "--limit and --name-of-it cannot be given together", ""},
    {x_style, {"-name-of-it=x", "--loud", "-limit=5"}, "-name-of-it and -limit cannot be given together", ""},
    {x_style, {"--limit", "5", "--name-of-it", "x", "--frob"}, "--limit and --name-of-it cannot be given together", ""},
    {x_style, {"--limit", "0", "--name-of-it", "x"}, "--limit: bad number '0'", ""},
    // A value that spells the other option, or one option twice, is no conflict.
    {x_style, {"--name-of-it", "--limit"}, "", " name=--limit"},
    {x_style, {"--name-of-it", "a", "-name-of-it", "b"}, "", " name=b"},
};

TEST(command_line, reads_the_spellings_of_its_rules_and_refuses_the_rest) {
    for (const reading_case& c : reading_cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure message, as [].
        for (const std::string& a : c.arguments) shown += " [" + a + "]";
        // New for each case, so an option set by one reading cannot pass for the result of the
        // next.
        sample_options options;
        EXPECT_EQ(read_options(sample_rows, c.rules, c.arguments, options), c.error) << shown;
        if (c.error.empty()) {
            EXPECT_EQ(described(options), c.options) << shown;
        }
    }
}

TEST(command_line, help_lines_come_from_the_table) {
    // {range} becomes "(1 ... 9)", or "(N >= 1)" when the upper limit is the largest 64-bit value.
    // Descriptions start at column 17, and a line break inside one continues there. `--name-of-it
    // TEXT` already reaches past that column, so two spaces separate it from its description.
    EXPECT_EQ(options_help(sample_rows, x_style),
              "  --loud         be loud\n"
              "  --count N      how many (1 ... 9);\n"
              "                 default: 3\n"
              "  --limit N      at most N (N >= 1)\n"
              "  --name-of-it TEXT  a name\n"
              "  -h, --help     show help\n");
    // These rules leave short names out of the help, although the reader still accepts -h under
    // them.
    const std::string without_short_names = options_help(sample_rows, gnu_style);
    // The leading line break ties the match to the start of a line, so a short name in front of
    // --help would fail it.
    EXPECT_NE(without_short_names.find("\n  --help         show help\n"), std::string::npos) << without_short_names;
    EXPECT_EQ(without_short_names.find("-h,"), std::string::npos) << without_short_names;
    // The pair is printed once, under the row that declares it.
    EXPECT_EQ(conflicts_help(sample_rows), "  --name-of-it   not with --limit\n");
}

TEST(whole_number, reads_digits_only_and_tells_too_large_apart) {
    // The smallest value is written as -most - 1 in the table, because 9223372036854775808 without
    // its sign does not fit the type.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        minus_sign minus;
        // Keeps text that is no number apart from a number too large to hold. A minus sign that is
        // refused counts as the former, even in "-0".
        number_reading reading;
        std::int64_t value;
    } cases[] = {
        {"0", minus_sign::refused, number_reading::good, 0},
        {"007", minus_sign::refused, number_reading::good, 7},
        {"9223372036854775807", minus_sign::refused, number_reading::good, most},
        {"9223372036854775808", minus_sign::refused, number_reading::out_of_range, 0},
        {"-9223372036854775808", minus_sign::allowed, number_reading::good, -most - 1},
        {"-9223372036854775809", minus_sign::allowed, number_reading::out_of_range, 0},
        {"-5", minus_sign::allowed, number_reading::good, -5},
        {"-0", minus_sign::allowed, number_reading::good, 0},
        {"-0", minus_sign::refused, number_reading::not_a_number, 0},
        {"-", minus_sign::allowed, number_reading::not_a_number, 0},
        {"--5", minus_sign::allowed, number_reading::not_a_number, 0},
        {"", minus_sign::refused, number_reading::not_a_number, 0},
        {"+5", minus_sign::allowed, number_reading::not_a_number, 0},
        {" 5", minus_sign::refused, number_reading::not_a_number, 0},
        {"5 ", minus_sign::refused, number_reading::not_a_number, 0},
        {"12x", minus_sign::refused, number_reading::not_a_number, 0},
        {"0x10", minus_sign::refused, number_reading::not_a_number, 0},
        {"1e3", minus_sign::refused, number_reading::not_a_number, 0},
    };
    for (const auto& c : cases) {
        const whole_number number = read_whole_number(c.text, c.minus);
        EXPECT_EQ(number.reading, c.reading) << "'" << c.text << "'";
        // The value means something only after a good reading; the zeros in the other rows are
        // fillers.
        if (c.reading == number_reading::good) {
            EXPECT_EQ(number.value, c.value) << "'" << c.text << "'";
        }
    }
    // Both ends of the range belong to it, so 1000 passes and 1001 does not.
    EXPECT_EQ(whole_number_in("1000", {0, 1000}), 1000);
    EXPECT_EQ(whole_number_in("1001", {0, 1000}), std::nullopt);
    // Zero lies in the range, so it is the sign that gets this refused.
    EXPECT_EQ(whole_number_in("-0", {0, 1000}), std::nullopt);
    // The explicit length keeps the NUL in the view; built from the literal alone, it would stop
    // at "1" and be read as a good number.
    EXPECT_EQ(whole_number_in(std::string_view("1\0", 2), {0, 1000}), std::nullopt) << "a NUL is no digit";
}

}  // namespace
}  // namespace ifsdrift::host
