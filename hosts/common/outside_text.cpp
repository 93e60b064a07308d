/*
 * Prepares outside text for a message: shown_text cuts first and escapes after, so the limit
 * counts bytes as received and the result can be longer.
 */
#include "hosts/common/outside_text.hpp"

#include <cstdio>

namespace ifsdrift::host {

std::string escape_control_characters(std::string_view text_in) {
    std::string text;
    for (const char c : text_in) {
        // Without the cast, a signed char would make UTF-8 bytes negative and so below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text.append(escaped);
        } else {
            text.push_back(c);
        }
    }
    return text;
}

std::string shown_text(std::string_view text) {
    if (text.size() <= longest_shown_bytes) return escape_control_characters(text);
    // text[kept] is the first byte left out. With a character on bytes 63 to 65, the cut moves
    // from 64 back to 63.
    std::size_t kept = longest_shown_bytes;
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    std::string shown = escape_control_characters(text.substr(0, kept));
    shown += "... (";
    shown += std::to_string(text.size());
    shown += " bytes)";
    return shown;
}

}  // namespace ifsdrift::host
