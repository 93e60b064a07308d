// The command line's keyboard: keys by name, and lists of keys typed during
// frames, "F:K[,F:K]..." (key K typed during frame F).
//
// K is one of
//   - one printable ASCII character (',' and ':' included): that character
//     with scan code 0;
//   - a key name: esc enter tab backspace space ins del home end pgup pgdn up
//     down left right comma f1 ... f12, the keystroke the PC's BIOS gives for
//     that key alone;
//   - shift-, ctrl- or alt- and a key name or a character of the main block
//     (ctrl-c, alt-x, alt-1, ctrl-[, shift-f1, ctrl-up, ctrl-backspace): that
//     key with that modifier, where the BIOS gives a keystroke for it;
//   - raw:CC:SS, the character CC and scan code SS in two hex digits each:
//     any keystroke.
// Names and hex digits are read in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_console.hpp"

namespace ifsdrift::host {

struct scripted_key {
    std::int64_t frame = 0;  // 1 for the first frame
    pc::keystroke key;
};

struct key_script {
    std::vector<scripted_key> keys;  // by frame, in the order typed
    std::string error;               // empty when the list parsed
    bool in_frame_order = true;      // whether the list gave the keys by frame already
};

// A list of keys; an empty list types nothing.
key_script parse_key_script(std::string_view text);

// One key K; nothing when text names none.
std::optional<pc::keystroke> parse_key(std::string_view text);

// The shortest spelling of any keystroke (a character, a name, else the raw
// form); parse_key gives the keystroke back.
std::string key_text(pc::keystroke key);

// A list written back, each key in its shortest spelling: parse_key_script
// gives the same keys back (keys given out of frame order come back sorted).
std::string key_script_text(std::span<const scripted_key> keys);

// A keystroke as records and links keep it: a printable character without
// its scan code ('e', not raw:65:12). The program reads the scan code only
// of a keystroke whose character is 0, so the run is the same, and the
// record readable.
pc::keystroke as_recorded(pc::keystroke key);

}  // namespace ifsdrift::host
