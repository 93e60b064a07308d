// A strict reader of one JSON object, as replay files hold, on nlohmann/json's
// parser: the fields whose values are strings or numbers are kept as text;
// any other value (true, null, an array, an object) is checked and kept only
// as its kind, for a reader that ignores fields it does not know. Strings
// are UTF-8, as JSON asks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::formats {

enum class json_kind { string, number, other };

struct json_field {
    std::string name;
    json_kind kind = json_kind::other;
    std::string text;  // a string's characters (escapes undone, UTF-8), or a number as written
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
