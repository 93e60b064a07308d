// A strict reader of one JSON object, as replay files hold, on nlohmann/json's
// parser: the top level's strings and numbers are kept as the library's own
// typed values, any other value (true, null, an array, an object) is checked
// and kept only as its kind, for a reader that ignores fields it does not
// know. Strings are UTF-8, as JSON asks. What is refused is said in this
// reader's words, from what it checks and where the library stopped.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::formats {

// long double: a number in a field nobody reads overflows only past 1e4932.
using json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

struct json_field {
    std::string name;
    json value;             // a string or a number; null for any other kind
    std::string written;    // a number as written, for messages
};

struct json_object {
    std::vector<json_field> fields;  // in the order written
    std::string error;               // empty when text was one whole JSON object

    // The field of that name, or nullptr.
    const json_field* find(std::string_view name) const;
};

// text is one object, with white space around it allowed and nothing else;
// a name given twice is an error.
json_object read_json_object(std::string_view text);

// A JSON string literal, quotes included, for any bytes (control characters
// and non-ASCII bytes as \u00XX).
std::string json_string(std::string_view text);

}  // namespace ifsdrift::formats
