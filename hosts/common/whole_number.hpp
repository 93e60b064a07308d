// The one reader of whole numbers from text: command-line values, the page's
// parameters, replay fields, key scripts, X window IDs, the test settings in
// the environment. Header-only, so that the
// page's build needs no source of its own for it.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ifsdrift::host {

struct number_range {
    std::int64_t lowest;
    std::int64_t highest;

    constexpr bool holds(std::int64_t number) const { return number >= lowest && number <= highest; }
};

enum class number_reading { good, not_a_number, out_of_range };
enum class minus_sign { refused, allowed };

struct whole_number {
    number_reading reading = number_reading::not_a_number;
    std::int64_t value = 0;
};

inline bool is_digit_of(char c, int base) {
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'z' ? c - 'a' + 10
                      : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                             : base;
    return value < base;
}

// Digits of base (decimal unless told), the whole of text, after a minus
// sign where allowed: no plus sign, no spaces, no prefix such as 0x.
// out_of_range: beyond 64 bits.
inline whole_number read_whole_number(std::string_view text, minus_sign minus = minus_sign::refused, int base = 10) {
    const char* first = text.data();
    const char* last = first + text.size();
    const char* digits = minus == minus_sign::allowed && first != last && *first == '-' ? first + 1 : first;
    if (digits == last) return {};
    for (const char* c = digits; c != last; ++c) {
        if (!is_digit_of(*c, base)) return {};
    }
    whole_number number;
    const auto [end, error] = std::from_chars(first, last, number.value, base);
    if (error == std::errc::result_out_of_range) return {number_reading::out_of_range, 0};
    number.reading = error == std::errc{} && end == last ? number_reading::good : number_reading::not_a_number;
    return number;
}

// Digits only, giving a number in range; nothing otherwise.
inline std::optional<std::int64_t> whole_number_in(std::string_view text, number_range range, int base = 10) {
    const whole_number number = read_whole_number(text, minus_sign::refused, base);
    if (number.reading != number_reading::good || !range.holds(number.value)) return std::nullopt;
    return number.value;
}

// What every reader says of a value outside range, after the value: "is not
// a whole number from 0 to 1000", or "is not a whole number, 1 or more".
inline std::string not_a_whole_number_from(number_range range) {
    std::string text = "is not a whole number";
    if (range.highest == std::numeric_limits<std::int64_t>::max()) return text + ", " + std::to_string(range.lowest) + " or more";
    return text + " from " + std::to_string(range.lowest) + " to " + std::to_string(range.highest);
}

// The whole message for a value outside range: "NAME: 'VALUE' is not ...".
inline std::string number_problem(std::string_view name, std::string_view value, number_range range) {
    std::string text(name);
    text.append(": '").append(value).append("' ");
    return text + not_a_whole_number_from(range);
}

}  // namespace ifsdrift::host
