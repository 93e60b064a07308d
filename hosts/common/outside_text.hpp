// Text that came from outside (an argument, an environment variable, a
// replay file's fields, a file name) on its way into a message for a
// terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ifsdrift::host {

// A control character (a line end, an escape, a NUL) written as \xHH, so
// that the message stays one line and cannot steer the terminal.
std::string escape_control_characters(std::string_view text);

// The most of one outside text a message shows: enough to recognise it.
inline constexpr std::size_t longest_shown_bytes = 64;

// Escaped, and when longer than longest_shown_bytes cut (never inside a
// UTF-8 character) and told: "abc... (131072 bytes)".
std::string shown_text(std::string_view text);

}  // namespace ifsdrift::host
