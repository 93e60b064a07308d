#include "hosts/common/command_line.hpp"

#include <getopt.h>

#include <cstdio>
#include <limits>

namespace ifsdrift::host {
namespace {

// Past the first short option values, getopt_long returns a long option's
// row as this plus its index.
constexpr int first_long_value = 256;

// Where the help of an option begins, after "  " and its names.
constexpr std::size_t help_column = 17;

// An argument as written: the option's spelling and, after '=', its value.
struct written_option {
    std::string_view spelling;
    std::optional<std::string_view> value;
};

// "--name=value", and "-name=value" where one dash spells long names; a
// lone letter, "-h=1", is no long name, so the whole is its spelling.
written_option written(std::string_view argument, const spelling_rules& rules) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return {argument, std::nullopt};
    const bool two_dashes = argument.starts_with("--");
    const bool one_dash_long = rules.one_dash_long_names && argument.starts_with('-') && equals > 2;
    if (!two_dashes && !one_dash_long) return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The row that spelling names exactly.
std::optional<std::size_t> declared(std::span<const option_spec> specs, const spelling_rules& rules,
                                    std::string_view spelling) {
    for (std::size_t row = 0; row < specs.size(); ++row) {
        const option_spec& spec = specs[row];
        const bool short_spelling = spec.short_name != 0 && spelling.size() == 2 && spelling[0] == '-' &&
                                    spelling[1] == spec.short_name;
        const std::string_view name = spelling.starts_with("--")                              ? spelling.substr(2)
                                      : rules.one_dash_long_names && spelling.starts_with('-') ? spelling.substr(1)
                                                                                               : std::string_view();
        if (short_spelling || (!name.empty() && name == spec.name)) return row;
    }
    return std::nullopt;
}

// Whether a names b among the options it cannot be given with.
bool names_as_conflicting(const option_spec& a, const option_spec& b) {
    for (std::string_view rest = a.not_with; !rest.empty();) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == b.name) return true;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return false;
}

bool conflicting(const option_spec& a, const option_spec& b) {
    return names_as_conflicting(a, b) || names_as_conflicting(b, a);
}

// An option's names in --help, then the spaces to its help; a long name
// pushes the help two spaces on, on the same line.
std::string& pad_to_help_column(std::string& names) {
    return names.append(names.size() < help_column ? help_column - names.size() : 2, ' ');
}

std::string quoted(std::string_view text) {
    std::string quoted(1, '\'');
    return quoted.append(text).append(1, '\'');
}

// "{range}" and "{default}" in an option's help, as numbers.
std::string expanded_help(const option_spec& spec) {
    std::string help(spec.help);
    std::string range(1, '(');
    if (spec.range.highest == std::numeric_limits<std::int64_t>::max()) {
        range.append(spec.value_name).append(" >= ").append(std::to_string(spec.range.lowest));
    } else {
        range.append(std::to_string(spec.range.lowest)).append(" ... ").append(std::to_string(spec.range.highest));
    }
    range.push_back(')');
    for (const auto& [mark, text] : {std::pair<std::string_view, std::string>{"{range}", range},
                                     {"{default}", spec.default_number ? std::to_string(*spec.default_number) : ""}}) {
        for (std::size_t at = help.find(mark); at != std::string::npos; at = help.find(mark, at + text.size())) {
            help.replace(at, mark.size(), text);
        }
    }
    return help;
}

}  // namespace

namespace {

// The table getopt reads: the short options ("-": operands come back in
// order, as option 1; ":": a missing value is told apart from the other
// complaints) and the long ones, each row's as first_long_value + row.
struct getopt_table {
    std::string short_options = "-:";
    std::vector<std::string> names;
    std::vector<option> long_options;
};

getopt_table getopt_table_of(std::span<const option_spec> specs) {
    getopt_table table;
    table.names.reserve(specs.size());
    for (std::size_t row = 0; row < specs.size(); ++row) {
        const option_spec& spec = specs[row];
        const int has_value = spec.value == value_kind::none ? no_argument : required_argument;
        if (spec.short_name != 0) table.short_options.append(1, spec.short_name).append(has_value ? ":" : "");
        table.names.emplace_back(spec.name);
        table.long_options.push_back({table.names.back().c_str(), has_value, nullptr, first_long_value + static_cast<int>(row)});
    }
    table.long_options.push_back({});
    return table;
}

// The arguments as getopt takes them, behind a program name, in storage of
// their own (getopt reorders argv).
struct argument_vector {
    explicit argument_vector(const std::vector<std::string>& arguments) : texts(arguments) {
        argv.push_back(const_cast<char*>(""));
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(argv.size()) - 1; }

    std::vector<std::string> texts;
    std::vector<char*> argv;
};

// What getopt's end (-1) or an operand (1) at argument means: nothing more
// to read, or a problem.
std::string end_or_operand(int got, std::string_view argument, const argument_vector& arguments, const spelling_rules& rules) {
    if (got == -1) {
        if (argument != "--") return {};
        if (!rules.operand_marks) return "unknown option '--'";
        return optind < arguments.argc() ? "unexpected argument " + quoted(arguments.texts[optind - 1]) : std::string();
    }
    return !rules.operand_marks && argument.starts_with('-') ? "unknown option " + quoted(argument)
                                                             : "unexpected argument " + quoted(argument);
}

// What getopt took (got) as written, or the problem with it.
std::string option_problem(int got, const std::optional<std::size_t>& row, const written_option& option) {
    // Refuses the prefixes that getopt takes for whole names (--win, --ver).
    if (!row) return option.value ? "option " + quoted(option.spelling) + " takes no value" : "unknown option " + quoted(option.spelling);
    if (got == ':') return "option " + quoted(option.spelling) + " needs a value";
    if (got == '?') return "option " + quoted(option.spelling) + " takes no value";
    return {};
}

}  // namespace

std::string read_options(std::span<const option_spec> specs, const spelling_rules& rules,
                         const std::vector<std::string>& arguments,
                         const std::function<std::string(std::size_t, const given_option&)>& take) {
    getopt_table table = getopt_table_of(specs);
    argument_vector args(arguments);
    // Each row's first spelling given, for the conflicts that come after it.
    std::vector<std::optional<std::string_view>> given_as(specs.size());
    opterr = 0;  // the messages are ours
    optind = 0;  // glibc starts afresh
    while (true) {
        const int at = optind == 0 ? 1 : optind;
        const int got = rules.one_dash_long_names
                            ? getopt_long_only(args.argc(), args.argv.data(), table.short_options.c_str(), table.long_options.data(), nullptr)
                            : getopt_long(args.argc(), args.argv.data(), table.short_options.c_str(), table.long_options.data(), nullptr);
        const std::string_view argument = at < args.argc() ? std::string_view(args.texts[at - 1]) : std::string_view();
        if (got == -1 || got == 1) return end_or_operand(got, argument, args, rules);
        const written_option option = written(argument, rules);
        const std::optional<std::size_t> row = declared(specs, rules, option.spelling);
        if (std::string problem = option_problem(got, row, option); !problem.empty()) return problem;
        // The value from the arguments themselves: optarg would end at a NUL in it.
        const std::string_view value = option.value ? *option.value
                                       : optind == at + 2 ? std::string_view(args.texts[at])
                                                          : std::string_view();
        for (std::size_t earlier = 0; earlier < specs.size(); ++earlier) {
            if (given_as[earlier] && conflicting(specs[earlier], specs[*row])) return conflict_problem(*given_as[earlier], option.spelling);
        }
        if (!given_as[*row]) given_as[*row] = option.spelling;
        const given_option given{specs[*row], option.spelling, value};
        if (std::string problem = take(*row, given); !problem.empty()) return problem;
    }
}

std::string options_help(std::span<const option_spec> specs, const spelling_rules& rules) {
    std::string text;
    for (const option_spec& spec : specs) {
        std::string names = "  ";
        if (rules.help_shows_short_names && spec.short_name != 0) names.append("-").append(1, spec.short_name).append(", ");
        names.append("--").append(spec.name);
        if (!spec.value_name.empty()) names.append(" ").append(spec.value_name);
        text += pad_to_help_column(names);
        for (const char c : expanded_help(spec)) {
            text.push_back(c);
            if (c == '\n') text.append(help_column, ' ');
        }
        text.push_back('\n');
    }
    return text;
}

std::string conflicts_help(std::span<const option_spec> specs) {
    std::string text;
    for (const option_spec& spec : specs) {
        std::vector<std::string_view> others;
        for (const option_spec& other : specs) {
            if (names_as_conflicting(spec, other)) others.push_back(other.name);
        }
        if (others.empty()) continue;
        std::string line = "  --" + std::string(spec.name);
        pad_to_help_column(line).append("not with ");
        for (std::size_t at = 0; at < others.size(); ++at) {
            if (at > 0) line.append(at + 1 == others.size() ? " or " : ", ");
            line.append("--").append(others[at]);
        }
        text += line + "\n";
    }
    return text;
}

std::string empty_name_problem(const given_option& given) {
    return std::string(given.spelling) + (given.spec.value_name == "DIR" ? ": the folder" : ": the file") + " name is empty";
}

std::string choice_problem(const given_option& given, std::span<const std::string_view> listed) {
    std::string text = std::string(given.spelling) + ": " + quoted(given.value) + " is not ";
    for (std::size_t at = 0; at < listed.size(); ++at) {
        if (at > 0) text.append(at + 1 == listed.size() ? " or " : ", ");
        text.append(listed[at]);
    }
    return text;
}

std::string conflict_problem(std::string_view first, std::string_view second, std::string_view why) {
    std::string text(first);
    text.append(" and ").append(second).append(" cannot be given together");
    if (!why.empty()) text.append(": ").append(why);
    return text;
}

std::string usage_error_text(std::string_view program, std::string_view problem) {
    std::string text(program);
    text.append(": ").append(escape_control_characters(problem));
    text.append("\nTry '").append(program).append(" --help'.\n");
    return text;
}

void print_usage_error(std::string_view program, std::string_view problem) {
    std::fputs(usage_error_text(program, problem).c_str(), stderr);
}

}  // namespace ifsdrift::host
