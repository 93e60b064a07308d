// A program's command line, declared once as a table of its options: from
// the table come the reading of the arguments (glibc's getopt_long and
// getopt_long_only underneath), the option lines of --help, and the one way
// a usage error is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/outside_text.hpp"
#include "hosts/common/whole_number.hpp"

namespace ifsdrift::host {

enum class value_kind { none, number, text };

// One option: its names, what it takes, and its lines in --help.
struct option_spec {
    std::string_view name;          // the long name, without dashes: "window-id"
    char short_name = 0;            // 'h' for -h; 0: none
    value_kind value = value_kind::none;
    std::string_view value_name;    // the value as --help names it: "N", "FILE"
    number_range range{};           // a number's
    std::optional<std::int64_t> default_number;  // a number's default, where --help gives it
    // The lines after the name in --help, '\n' between them; "{range}" and
    // "{default}" stand for the range and the default.
    std::string_view help;
    // The options that cannot be given with this one, by long name, a space
    // between them. A pair is declared on one of its two rows only.
    std::string_view not_with{};
};

// How a program's options are spelt beyond --name, --name=value and --name
// value (and -c for a short name).
struct spelling_rules {
    // -window, -fps=30, -fps 30 as well, as X programs and screensavers write theirs.
    bool one_dash_long_names = false;
    // "-" is an operand and "--" ends the options, as usual (none of the
    // programs takes an operand, so both come to an error or nothing); else
    // both are unknown options.
    bool operand_marks = false;
    // --help shows "-h, --help".
    bool help_shows_short_names = false;
};

// An option as the command line gave it.
struct given_option {
    const option_spec& spec;
    std::string_view spelling;  // as written, without "=value": what messages name
    std::string_view value;     // empty for an option that takes none
};

// A row of a program's table: the option and what it does to the program's
// options; take gives an empty string, or the problem with the value.
template <typename options_type>
struct option_row {
    option_spec spec;
    std::string (*take)(options_type&, const given_option&);
};

// Reads the arguments in order, handing each option to take(row index, it);
// the first problem, take's too, ends the reading and is given back. An
// option given after one it cannot go with (not_with) is a problem naming
// both, as written. Only
// the spellings the rules give are taken: not the unambiguous prefixes that
// getopt takes too. Not reentrant: getopt's state is the process's.
std::string read_options(std::span<const option_spec> specs, const spelling_rules& rules,
                         const std::vector<std::string>& arguments,
                         const std::function<std::string(std::size_t, const given_option&)>& take);

// The options of a table's rows.
template <typename options_type, std::size_t count>
std::vector<option_spec> specs_of(const option_row<options_type> (&rows)[count]) {
    std::vector<option_spec> specs;
    for (const option_row<options_type>& row : rows) specs.push_back(row.spec);
    return specs;
}

template <typename options_type, std::size_t count>
std::string read_options(const option_row<options_type> (&rows)[count], const spelling_rules& rules,
                         const std::vector<std::string>& arguments, options_type& options) {
    return read_options(specs_of(rows), rules, arguments,
                        [&](std::size_t row, const given_option& given) { return rows[row].take(options, given); });
}

// The options' lines of --help: the names from column 3, the help from column 18.
std::string options_help(std::span<const option_spec> specs, const spelling_rules& rules);

template <typename options_type, std::size_t count>
std::string options_help(const option_row<options_type> (&rows)[count], const spelling_rules& rules) {
    return options_help(specs_of(rows), rules);
}

// The lines of --help that say which options cannot be given together, one
// for each row that declares some; empty when none does.
std::string conflicts_help(std::span<const option_spec> specs);

template <typename options_type, std::size_t count>
std::string conflicts_help(const option_row<options_type> (&rows)[count]) {
    return conflicts_help(specs_of(rows));
}

// The takes most rows need, each pointing at its field: a flag set; a number
// in the row's range, stored in its field's type; a name of a file (a
// folder where the row's value is "DIR") that is not empty.
template <auto member, typename options_type>
std::string set_flag(options_type& options, const given_option&) {
    options.*member = true;
    return {};
}

template <typename number_type>
void store_number(number_type& field, std::int64_t number) {
    field = static_cast<number_type>(number);
}
template <typename number_type>
void store_number(std::optional<number_type>& field, std::int64_t number) {
    field = static_cast<number_type>(number);
}

template <auto member, typename options_type>
std::string take_number(options_type& options, const given_option& given) {
    const std::optional<std::int64_t> number = whole_number_in(given.value, given.spec.range);
    if (!number) return number_problem(given.spelling, given.value, given.spec.range);
    store_number(options.*member, *number);
    return {};
}

// "--gif: the file name is empty", "--png: the folder name is empty".
std::string empty_name_problem(const given_option& given);

template <auto member, typename options_type>
std::string take_name(options_type& options, const given_option& given) {
    if (given.value.empty()) return empty_name_problem(given);
    options.*member = std::string(given.value);
    return {};
}

// One of the words an option takes and what it stands for; an unlisted one
// is taken but left out of the message that lists the others (an alias).
template <typename value_type>
struct named_value {
    std::string_view name;
    value_type value;
    bool listed = true;
};

// "--colors: '16' is not auto, truecolor or 256".
std::string choice_problem(const given_option& given, std::span<const std::string_view> listed);

template <auto member, const auto& choices, typename options_type>
std::string take_choice(options_type& options, const given_option& given) {
    std::vector<std::string_view> listed;
    for (const auto& choice : choices) {
        if (choice.name == given.value) {
            options.*member = choice.value;
            return {};
        }
        if (choice.listed) listed.push_back(choice.name);
    }
    return choice_problem(given, listed);
}

// What is said of two options that cannot go together, as written, and why
// where it is not the table's: "--a and --b cannot be given together[: why]".
std::string conflict_problem(std::string_view first, std::string_view second, std::string_view why = {});

// "PROGRAM: problem" and "Try 'PROGRAM --help'." as the two lines that tell a
// usage error, and writing them on standard error (the status is the
// session's table's, stop_cause::usage_error).
std::string usage_error_text(std::string_view program, std::string_view problem);
void print_usage_error(std::string_view program, std::string_view problem);

}  // namespace ifsdrift::host
