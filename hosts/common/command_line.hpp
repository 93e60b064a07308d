// Reading GNU-style long options: "--name=value", or "--name" and its value
// as the next argument; and the one way a usage error is told.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::host {

struct read_option_result {
    std::string name;  // the usual name, after rename
    std::optional<std::string> value;
    std::string error;     // empty when the option read well
    std::string spelling;  // as it was written, without "=value": what messages name
};

// Reads the option at arguments[at] and moves at past its value, if the
// value is the next argument. takes_value(name) says whether it has one;
// rename(name) may give a spelling its usual name before that is asked. A
// spelling that rename turns into a long option takes "=value" too.
template <typename takes_value_fn, typename rename_fn>
read_option_result read_option(const std::vector<std::string>& arguments, std::size_t& at, takes_value_fn takes_value,
                               rename_fn rename) {
    const std::string& argument = arguments[at];
    read_option_result option{argument, std::nullopt, {}, argument};
    if (const auto equals = argument.find('='); equals != std::string::npos) {
        const std::string before = argument.substr(0, equals);
        if (argument.rfind("--", 0) == 0 || std::string(rename(before)).rfind("--", 0) == 0) {
            option.value = argument.substr(equals + 1);
            option.spelling = before;
        }
    }
    option.name = rename(option.spelling);
    const bool wants_value = takes_value(option.name);
    if (wants_value && !option.value) {
        if (at + 1 >= arguments.size()) {
            option.error = "option '" + option.spelling + "' needs a value";
        } else {
            option.value = arguments[++at];
        }
    } else if (!wants_value && option.value) {
        option.error = "option '" + option.spelling + "' takes no value";
    }
    return option;
}

template <typename takes_value_fn>
read_option_result read_option(const std::vector<std::string>& arguments, std::size_t& at, takes_value_fn takes_value) {
    return read_option(arguments, at, takes_value, [](const std::string& name) { return name; });
}

// "PROGRAM: problem" and "Try 'PROGRAM --help'." as the two lines that tell a
// usage error, and writing them on standard error (the status is the
// session's table's, stop_cause::usage_error).
std::string usage_error_text(std::string_view program, std::string_view problem);
void print_usage_error(std::string_view program, std::string_view problem);

}  // namespace ifsdrift::host
