/*
 * Reads one JSON object into a flat list of fields, and writes text as a JSON string.
 * read_json_object runs a short-lived reader, whose object() walks the outer object and calls
 * value() for each field; value() hands over to string(), number() or container(). These share one
 * position that only moves forward, and return false at the first failure, on which object() drops
 * the fields read so far. Strings are kept decoded and numbers as written; of other values only
 * the kind is kept.
 */
#include "hosts/common/recording/json_object.hpp"

#include <cstdint>
#include <cstdio>

namespace ifsdrift::recording {
namespace {

// Deeper values than this in a field we do not know are refused, so that
// reading cannot exhaust the stack.
constexpr int max_depth = 64;

// Good for one call of object(), since at_ is never set back to 0. A method that returns false may
// leave its output half filled, so callers stop at the first false.
class reader {
public:
    explicit reader(std::string_view text) : text_(text) {}

    json_object object() {
        json_object result;
        skip_space();
        if (at_end()) return fail(result, "the file is empty");
        if (peek() != '{') return fail(result, "not JSON: it does not start with '{'");
        ++at_;
        skip_space();
        // The empty object is settled here, so the loop below can insist on a name after each
        // comma: {"a":1,} is refused.
        if (!at_end() && peek() == '}') {
            ++at_;
        } else {
            while (true) {
                skip_space();
                json_field field;
                // At the end of the text this test is skipped. string() then steps one past the
                // end, which at_end() allows for with >=, and reports the truncation.
                if (!at_end() && peek() != '"') return fail(result, "not JSON: expected a field name");
                if (!string(field.name)) return fail(result, error_);
                if (result.find(field.name) != nullptr) return fail(result, "field \"" + field.name + "\" is given twice");
                skip_space();
                if (!expect(':')) return fail(result, error_);
                skip_space();
                if (!value(field, 0)) return fail(result, error_);
                result.fields.push_back(std::move(field));
                skip_space();
                if (at_end()) return fail(result, truncated);
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                if (!expect('}')) return fail(result, error_);
                break;
            }
        }
        skip_space();
        if (!at_end()) return fail(result, "not JSON: more follows the object");
        return result;
    }

private:
    static constexpr char truncated[] = "the file ends inside the object (truncated?)";

    // The fields go, so a caller never sees part of an object. The move is spelled out because
    // result is a reference, which a plain return would copy.
    json_object fail(json_object& result, std::string message) {
        result.fields.clear();
        result.error = std::move(message);
        return std::move(result);
    }
    // At the end of the text the truncation message replaces the one given, which is why callers
    // that have just seen at_end() pass an empty one. It returns false so that a caller can fail
    // in one statement.
    bool error(std::string message) {
        error_ = at_end() ? std::string(truncated) : std::move(message);
        return false;
    }

    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    bool expect(char c) {
        if (at_end() || peek() != c) return error(std::string("not JSON: expected '") + c + "'");
        ++at_;
        return true;
    }

    bool value(json_field& field, int depth) {
        if (at_end()) return error("");
        // Fields of the outer object have depth 0 and each container adds one: a value at depth 64
        // is still read, one at 65 is refused before it can recurse.
        if (depth > max_depth) return error("not JSON: nested too deeply");
        const char c = peek();
        if (c == '"') {
            field.kind = json_kind::string;
            return string(field.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            field.kind = json_kind::number;
            return number(field.text);
        }
        // The text of such a field is not filled in, so true, false and null cannot be told apart
        // afterwards.
        field.kind = json_kind::other;
        if (c == '{' || c == '[') return container(depth);
        for (const std::string_view word : {"true", "false", "null"}) {
            // Only the word's own length is compared. In truex the x stays unread, and the caller
            // refuses it where it wants a comma or a closing bracket.
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
            if (word.substr(0, text_.size() - at_) == text_.substr(at_)) return error("");  // cut short
        }
        return error("not JSON: unexpected '" + std::string(1, c) + "'");
    }

    // An array or object in a field nobody reads: checked, then dropped.
    bool container(int depth) {
        const char close = peek() == '{' ? '}' : ']';
        const bool is_object = close == '}';
        ++at_;
        skip_space();
        if (!at_end() && peek() == close) {
            ++at_;
            return true;
        }
        while (true) {
            skip_space();
            // Takes each inner value and is thrown away with it. Names in here are not checked for
            // duplicates, unlike those of the outer object.
            json_field inner;
            if (is_object) {
                std::string name;
                if (!at_end() && peek() != '"') return error("not JSON: expected a field name");
                if (!string(name)) return false;
                skip_space();
                if (!expect(':')) return false;
                skip_space();
            }
            if (!value(inner, depth + 1)) return false;
            skip_space();
            if (at_end()) return error("");
            if (peek() == ',') {
                ++at_;
                continue;
            }
            return expect(close);
        }
    }

    // Checks the form and copies the characters without converting them, so nothing is rounded and
    // the range is left to whoever uses the field. value() calls it only on a minus sign or a
    // digit, so the first peek() is in bounds.
    bool number(std::string& out) {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        if (at_end()) return error("");
        // A leading 0 ends the whole part: of 012 only the 0 is taken, and the caller then refuses
        // the 1.
        if (peek() == '0') {
            ++at_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9') ++at_;
        } else {
            return error("not JSON: a number without digits");
        }
        if (!at_end() && peek() == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
            if (!digits()) return false;
        }
        out = text_.substr(start, at_ - start);
        return true;
    }
    // Takes at least one digit, so that "1." and "1e+" are refused.
    bool digits() {
        if (at_end()) return error("");
        if (peek() < '0' || peek() > '9') return error("not JSON: a number without digits");
        while (!at_end() && peek() >= '0' && peek() <= '9') ++at_;
        return true;
    }

    // Must be called at the opening quote, which it skips unchecked. Bytes from 0x80 up are copied
    // as they stand; only escapes are decoded.
    bool string(std::string& out) {
        ++at_;  // '"'
        out.clear();
        while (true) {
            if (at_end()) return error("");
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return error("not JSON: a control character inside a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at_end()) return error("");
            const char escape = text_[at_++];
            switch (escape) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t code = 0;
                if (!hex4(code)) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (text_.substr(at_, 2) != "\\u") return error("not JSON: a lone surrogate in a string");
                    at_ += 2;
                    if (!hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return error("not JSON: a lone surrogate in a string");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return error("not JSON: a lone surrogate in a string");
                }
                append_utf8(out, code);
                break;
            }
            default: return error("not JSON: an unknown escape in a string");
            }
        }
    }
    // Adds its digits to what code already holds, so callers pass it as 0.
    bool hex4(std::uint32_t& code) {
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return error("");
            const char h = text_[at_++];
            const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (digit < 0) return error("not JSON: a bad \\u escape in a string");
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }
    // The first byte's top bits tell the length, and each byte after it carries six bits under
    // 0x80. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80. The caller has already ruled out
    // lone surrogates.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

// The pointer leads into fields, so use it only while the object lives and its fields are
// unchanged; it is null when no field has the name.
const json_field* json_object::find(std::string_view name) const {
    for (const json_field& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// The fields hold their own copies of names and values, so text may go once this returns.
json_object read_json_object(std::string_view text) { return reader(text).object(); }

// Adds the surrounding quotes itself, and its result is plain ASCII whatever the input.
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

}  // namespace ifsdrift::recording
