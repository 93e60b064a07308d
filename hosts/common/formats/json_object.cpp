#include "hosts/common/formats/json_object.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "hosts/common/outside_text.hpp"

namespace ifsdrift::formats {
namespace {

// long double: a number in a field nobody reads overflows only past 1e4932.
using json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

// Values deeper than this, in a field we do not know, are refused: the
// library would take any depth, replay files have always refused them.
constexpr int max_depth = 64;

constexpr char truncated[] = "the file ends inside the object (truncated?)";
constexpr char lone_surrogate[] = "not JSON: a lone surrogate in a string";
constexpr char nested_too_deeply[] = "not JSON: nested too deeply";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The library's events, kept as json_object's fields: the top level's
// strings and numbers as text, every other value only as its kind. Its
// errors become this reader's own messages, which look at one character
// where the library looks at a whole token.
class field_reader {
public:
    field_reader(std::string_view text, json_object& object) : text_(text), object_(object) {}

    bool null() { return scalar(json_kind::other, {}); }
    bool boolean(bool) { return scalar(json_kind::other, {}); }
    // Non-negative integers come as unsigned, so a signed zero was "-0".
    bool number_integer(std::int64_t value) { return scalar(json_kind::number, value == 0 ? "-0" : std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) { return scalar(json_kind::number, std::to_string(value)); }
    bool number_float(long double, const std::string& written) { return scalar(json_kind::number, written); }
    bool string(std::string& value) { return scalar(json_kind::string, std::move(value)); }
    bool binary(json::binary_t&) { return true; }  // not in JSON text

    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& name) {
        if (depth_ > 1) return true;
        // A set, not find(): a file of a million short fields is read in a
        // second, not in hours.
        if (!names_.insert(name).second) {
            std::string message = "field \"";
            message += host::shown_text(name);
            message += "\" is given twice";
            return fail(std::move(message));
        }
        object_.fields.push_back({std::move(name), json_kind::other, {}});
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        return fail(message(position, error));
    }

    bool ended() const { return depth_ == 0; }

private:
    bool fail(std::string message) {
        object_.error = std::move(message);
        return false;
    }

    bool too_deep() const { return depth_ - 1 > max_depth; }
    bool open() {
        if (too_deep()) return fail(nested_too_deeply);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool scalar(json_kind kind, std::string text) {
        if (too_deep()) return fail(nested_too_deeply);
        if (depth_ == 1) {
            object_.fields.back().kind = kind;
            object_.fields.back().text = std::move(text);
        }
        return true;
    }

    // The library's message is "... while parsing CONTEXT - DETAIL"; the
    // position counts the characters it read, the end of the text as one.
    std::string message(std::size_t position, const nlohmann::detail::exception& error) const {
        if (error.id == 406) return "not JSON: a number too large to read";  // beyond long double
        if (ended()) return "not JSON: more follows the object";
        const std::string_view what = error.what();
        const std::size_t parsing = what.find("while parsing ") + 14;
        const std::size_t dash = what.find(" - ", parsing);
        const std::string_view context = what.substr(parsing, dash - parsing);
        const std::string_view detail = what.substr(dash + 3);
        const bool past_end = position > text_.size();
        if (detail.starts_with("unexpected end of input") && past_end) return truncated;
        if (context == "object separator") return "not JSON: expected ':'";
        if (context == "object") return "not JSON: expected '}'";
        if (context == "array") return "not JSON: expected ']'";
        const bool in_string = detail.starts_with("invalid string: ");
        if (context == "object key" && !in_string) return "not JSON: expected a field name";
        if (context == "value" && too_deep()) return nested_too_deeply;
        if (in_string) return string_message(position, detail);
        // A number or a true, false or null cut short.
        if (past_end) return truncated;
        if (detail.starts_with("invalid number")) return "not JSON: a number without digits";
        return unexpected(position);
    }

    // This reader stops at the character at fault and calls the file cut
    // when nothing follows it.
    std::string string_message(std::size_t position, std::string_view detail) const {
        struct fault {
            std::string_view detail;
            const char* message;
        };
        static constexpr fault faults[] = {
            {"invalid string: control character", "not JSON: a control character inside a string"},
            {"invalid string: forbidden character after backslash", "not JSON: an unknown escape in a string"},
            {"invalid string: '\\u' must be followed by 4 hex digits", "not JSON: a bad \\u escape in a string"},
            {"invalid string: surrogate U+DC00..U+DFFF must follow", lone_surrogate},
            {"invalid string: ill-formed UTF-8 byte", "not JSON: a string that is not UTF-8"},
        };
        if (detail.starts_with("invalid string: surrogate U+D800..U+DBFF must be followed")) {
            return high_surrogate_message(position);
        }
        if (position >= text_.size()) return truncated;
        for (const fault& f : faults) {
            if (detail.starts_with(f.detail)) return f.message;
        }
        return truncated;  // the closing quote is missing
    }

    // After a high surrogate this reader looks for "\u" without taking it:
    // only a second \uXXXX that is no low surrogate is read to its end.
    std::string high_surrogate_message(std::size_t position) const {
        if (position > text_.size()) return text_.back() == '\\' ? lone_surrogate : truncated;
        const std::string_view low = position >= 6 ? text_.substr(position - 6, 6) : std::string_view();
        const bool second_escape = low.starts_with("\\u") && std::all_of(low.begin() + 2, low.end(), is_hex);
        return second_escape && position == text_.size() ? truncated : lone_surrogate;
    }

    // A value that starts with a character no value starts with (a NUL ends
    // the library's input there), or a true, false or null misspelt: the
    // library stops at the first wrong character, this reader names the
    // first of the word.
    std::string unexpected(std::size_t position) const {
        std::size_t start = position - 1;
        while (start > 0 && std::string_view("truefalsn").find(text_[start - 1]) != std::string_view::npos) --start;
        if (cut_word(start)) return truncated;
        std::string message = "not JSON: unexpected '";
        message += host::escape_control_characters(text_.substr(start, 1));
        message += "'";
        return message;
    }

    // The start of true, false or null with only white space after it: a
    // file cut there (a line end kept after the cut, say).
    bool cut_word(std::size_t start) const {
        std::size_t end = start;
        while (end < text_.size() && std::string_view("truefalsn").find(text_[end]) != std::string_view::npos) ++end;
        const std::string_view word = text_.substr(start, end - start);
        const bool beginning = !word.empty() && (std::string_view("true").starts_with(word) ||
                                                 std::string_view("false").starts_with(word) ||
                                                 std::string_view("null").starts_with(word));
        return beginning && text_.find_first_not_of(" \t\n\r", end) == std::string_view::npos;
    }

    std::string_view text_;
    json_object& object_;
    int depth_ = 0;  // containers open, the object itself one
    std::unordered_set<std::string> names_;
};

}  // namespace

const json_field* json_object::find(std::string_view name) const {
    for (const json_field& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

json_object read_json_object(std::string_view text) {
    json_object object;
    const std::size_t start = text.find_first_not_of(" \t\n\r");
    if (start == std::string_view::npos) {
        object.error = "the file is empty";
    } else if (text[start] != '{') {
        object.error = "not JSON: it does not start with '{'";
    } else {
        field_reader reader(text, object);
        // The library takes a NUL for the end of its input; this reader does not.
        if (json::sax_parse(text.data(), text.data() + text.size(), &reader) && text.find('\0') != std::string_view::npos) {
            object.error = "not JSON: more follows the object";
        }
    }
    if (!object.error.empty()) object.fields.clear();
    return object;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

}  // namespace ifsdrift::formats
