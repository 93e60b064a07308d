#include "hosts/common/outside_text.hpp"

#include <cstdint>
#include <cstdio>

namespace ifsdrift::host {
namespace {

// One character of text, as UTF-8 decodes it: its code point and length,
// or none (length 0) where the bytes there are not valid UTF-8.
struct decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
};

// The strict decoding: no overlong forms, no surrogates, nothing past U+10FFFF.
decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t least = 0;
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < least || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
    return {code_point, length};
}

// What a terminal may take as a command or as a turn of the writing
// direction, rather than as a character to show: C0 and C1 controls, DEL,
// and the bidirectional marks, embeddings, overrides and isolates.
bool steers_terminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_escaped(std::string& text, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    text.append(escaped);
}

}  // namespace

std::string escape_control_characters(std::string_view text_in) {
    std::string text;
    text.reserve(text_in.size());
    for (std::size_t at = 0; at < text_in.size();) {
        const decoded character = decode_utf8(text_in, at);
        if (character.length == 0) {
            // A byte that begins no valid character: shown as itself.
            append_escaped(text, "\\x%02X", static_cast<unsigned char>(text_in[at]));
            ++at;
            continue;
        }
        if (!steers_terminal(character.code_point)) {
            text.append(text_in.substr(at, character.length));
        } else if (character.code_point < 0x80) {
            append_escaped(text, "\\x%02X", static_cast<unsigned>(character.code_point));
        } else {
            append_escaped(text, "\\u%04X", static_cast<unsigned>(character.code_point));
        }
        at += character.length;
    }
    return text;
}

std::string shown_text(std::string_view text, std::size_t longest_bytes) {
    if (text.size() <= longest_bytes) return escape_control_characters(text);
    std::size_t kept = longest_bytes;
    // Back to the start of the character across the cut: at most three
    // bytes, as far as a valid one reaches.
    while (kept > 0 && longest_bytes - kept < 3 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    std::string shown = escape_control_characters(text.substr(0, kept));
    shown += "... (";
    shown += std::to_string(text.size());
    shown += " bytes)";
    return shown;
}

}  // namespace ifsdrift::host
