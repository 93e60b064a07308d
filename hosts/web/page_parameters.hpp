// The page's URL parameters, checked here with the command lines' readers
// and limits: seed, fps, frames and trace, and the keys as a key script with
// a replay file's limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/common/option_limits.hpp"

namespace ifsdrift::web {

// Numbers reach the page's script as doubles, exact up to 2^53 - 1.
inline constexpr std::int64_t largest_exact_page_number = (std::int64_t{1} << 53) - 1;
inline constexpr host::number_range page_frame_range{1, largest_exact_page_number};

// Why the page refuses value for the parameter name, as the page's message
// goes on after "NAME: 'VALUE' " ("is not a whole number from 0 to 65535");
// empty when the value is good.
std::string parameter_problem(std::string_view name, std::string_view value);

// Why the page refuses the keys, as the message goes on after "keys: ";
// empty when they parse and are no more than a replay file may hold.
std::string keys_problem(std::string_view keys);

}  // namespace ifsdrift::web
