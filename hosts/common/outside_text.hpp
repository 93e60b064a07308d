// Text that came from outside (an argument, an environment variable, a
// replay file's fields, a file name) on its way into a message for a
// terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ifsdrift::host {

// What could steer the terminal or turn the line written as \xHH (a C0
// control, DEL, a byte that is not valid UTF-8) or \uHHHH (a C1 control, a
// bidirectional mark, embedding, override or isolate), so that the message
// stays one line, shows what it says and cannot steer the terminal.
std::string escape_control_characters(std::string_view text);

// The most of one outside text a message shows: enough to recognise it.
inline constexpr std::size_t longest_shown_bytes = 64;
// A path is shown whole up to this, as nearly every real one is.
inline constexpr std::size_t longest_shown_path_bytes = 256;

// Escaped, and when longer than longest_bytes cut (never inside a UTF-8
// character) and told: "abc... (131072 bytes)".
std::string shown_text(std::string_view text, std::size_t longest_bytes = longest_shown_bytes);

// A path in a message: shown_text with the room a path needs.
inline std::string shown_path(std::string_view path) { return shown_text(path, longest_shown_path_bytes); }

}  // namespace ifsdrift::host
