#include "hosts/common/formats/json_object.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "hosts/common/outside_text.hpp"

namespace ifsdrift::formats {
namespace {

// Values deeper than this, in a field we do not know, are refused: the
// library would take any depth, replay files have always refused them.
constexpr int max_depth = 64;

constexpr char nested_too_deeply[] = "not JSON: nested too deeply";

// The library's events, kept as json_object's fields: the top level's
// strings and numbers as typed values, every other value only as its kind.
class field_reader {
public:
    field_reader(std::string_view text, json_object& object) : text_(text), object_(object) {}

    bool null() { return scalar(json(), {}); }
    bool boolean(bool) { return scalar(json(), {}); }
    bool number_integer(std::int64_t value) { return scalar(json(value), std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) { return scalar(json(value), std::to_string(value)); }
    bool number_float(long double value, const std::string& written) { return scalar(json(value), written); }
    bool string(std::string& value) { return scalar(json(std::move(value)), {}); }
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
        object_.fields.push_back({std::move(name), json(), {}});
        return true;
    }

    // Only where the library stopped is read, never what it says of it.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        if (depth_ == 0) return fail("not JSON: more follows the object");
        // It counts the characters it read, the end of the text as one. A
        // word it stopped at white space with nothing after (a line end
        // kept after the cut) was cut too.
        const bool at_white_space_to_the_end =
            position > 0 && text_.find_first_not_of(" \t\n\r", position - 1) == std::string_view::npos;
        if (position > text_.size() || at_white_space_to_the_end) return fail("the file ends inside the object (truncated?)");
        if (too_deep()) return fail(nested_too_deeply);
        return fail(where(position));
    }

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
    bool scalar(json value, std::string written) {
        if (too_deep()) return fail(nested_too_deeply);
        if (depth_ == 1) {
            object_.fields.back().value = std::move(value);
            object_.fields.back().written = std::move(written);
        }
        return true;
    }

    // "not JSON at line 2, column 7 ('x')": the byte the library stopped at,
    // counted from 1, shown as itself when it is printable ASCII.
    std::string where(std::size_t position) const {
        const std::size_t at = position == 0 ? 0 : position - 1;
        const std::string_view before = text_.substr(0, at);
        const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const auto byte = static_cast<unsigned char>(text_[at]);
        char shown[8];
        std::snprintf(shown, sizeof shown, byte >= 0x20 && byte < 0x7F ? "%c" : "\\x%02X", byte);
        return "not JSON at line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1) + " ('" + shown + "')";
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
