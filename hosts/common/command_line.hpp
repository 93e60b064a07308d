// Reading GNU-style long options: "--name=value", or "--name" and its value
// as the next argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ifsdrift::host {

struct read_option_result {
    std::string name;
    std::optional<std::string> value;
    std::string error;  // empty when the option read well
};

// Reads the option at arguments[at] and moves at past its value, if the
// value is the next argument. takes_value(name) says whether it has one;
// rename(name) may give a spelling its usual name before that is asked.
template <typename takes_value_fn, typename rename_fn>
read_option_result read_option(const std::vector<std::string>& arguments, std::size_t& at, takes_value_fn takes_value,
                               rename_fn rename) {
    read_option_result option{arguments[at], std::nullopt, {}};
    if (const auto equals = option.name.find('='); option.name.rfind("--", 0) == 0 && equals != std::string::npos) {
        option.value = option.name.substr(equals + 1);
        option.name.resize(equals);
    }
    option.name = rename(option.name);
    const bool wants_value = takes_value(option.name);
    if (wants_value && !option.value) {
        if (at + 1 >= arguments.size()) {
            option.error = "option '" + option.name + "' needs a value";
        } else {
            option.value = arguments[++at];
        }
    } else if (!wants_value && option.value) {
        option.error = "option '" + option.name + "' takes no value";
    }
    return option;
}

template <typename takes_value_fn>
read_option_result read_option(const std::vector<std::string>& arguments, std::size_t& at, takes_value_fn takes_value) {
    return read_option(arguments, at, takes_value, [](const std::string& name) { return name; });
}

}  // namespace ifsdrift::host
