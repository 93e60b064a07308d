/*
 * Reads a list of frame and key pairs from left to right in one pass and returns the keys sorted
 * by frame. The position at moves past the number, the colon, the key and the comma in turn. The
 * first thing that does not fit ends the parse with a message that quotes the text from there.
 */
#include "hosts/render/key_script.hpp"

#include <algorithm>
#include <cctype>

#include "machine/keyboard.hpp"

namespace ifsdrift::render {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The cast is needed because isalnum is undefined for negative values, which a plain char can
// hold.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

key_script parse_key_script(std::string_view text) {
    key_script script;
    // Keys read before the error are dropped, so a failed parse never returns half a list.
    auto fail = [&script](std::string message) {
        script.keys.clear();
        script.error = std::move(message);
        return script;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t item_start = at;
        std::int64_t frame = 0;
        while (at < text.size() && is_digit(text[at])) {
            // Tested before each multiplication, so frame * 10 stays far inside 64 bits however
            // many digits follow.
            if (frame > 1'000'000'000'000) return fail("frame number too large at '" + std::string(text.substr(item_start)) + "'");
            frame = frame * 10 + (text[at++] - '0');
        }
        if (at == item_start || at >= text.size() || text[at] != ':') {
            return fail("expected F:K at '" + std::string(text.substr(item_start)) + "'");
        }
        if (frame == 0) return fail("frame 0 at '" + std::string(text.substr(item_start)) + "': frames count from 1");
        ++at;  // ':'
        if (at >= text.size()) return fail("missing key after '" + std::string(text.substr(item_start)) + "'");
        std::size_t end = at;
        while (end < text.size() && text[end] != ',') ++end;
        const std::string_view key_text = text.substr(at, end - at);
        pc::keystroke key;
        // A single letter or digit is the key itself, not a name. In "1:,,2:b" the search for a
        // comma stops at once, key_text is empty, and the branch below takes the comma as the key.
        const bool name = key_text.size() > 1 && std::all_of(key_text.begin(), key_text.end(), is_name_char);
        if (name) {
            const auto named = pc::named_key(key_text);
            if (!named) return fail("unknown key name '" + std::string(key_text) + "'");
            key = *named;
            at = end;
        } else {
            // One character, which may itself be ',' or ':'.
            const char c = text[at];
            if (c < 0x20 || c > 0x7E) return fail("key at '" + std::string(text.substr(item_start)) + "' is not a printable ASCII character");
            key = {static_cast<std::uint8_t>(c), 0};
            at += 1;
        }
        script.keys.push_back({frame, key});
        if (at < text.size()) {
            if (text[at] != ',') return fail("expected ',' at '" + std::string(text.substr(at)) + "'");
            ++at;
            if (at == text.size()) return fail("list ends with ','");
        }
    }
    // The sort must be stable: keys for the same frame keep the order in which they were written.
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const scripted_key& a, const scripted_key& b) { return a.frame < b.frame; });
    return script;
}

}  // namespace ifsdrift::render
