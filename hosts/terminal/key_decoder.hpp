// The bytes a terminal sends for keys, as the keystrokes a PC keyboard would
// buffer: printable bytes as they are, control bytes as Ctrl and the key the
// keyboard's table gives them for, the escape sequences of cursor and
// function keys (xterm and VT forms, with modifiers) and of Alt as character
// 0 and the key's scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/dos_console.hpp"

namespace ifsdrift::terminal {

struct decoded_keys {
    std::vector<pc::keystroke> keys;
    std::size_t consumed = 0;  // bytes used up; the rest start an unfinished sequence
};

// Decodes the keys at the front of bytes. An escape sequence that may still
// be arriving is left unconsumed, unless settled says that no more bytes came
// within the wait: then a lone Esc is the Esc key, Esc and one byte is Alt and
// that key (ESC O, ESC [ too), and an unfinished sequence is dropped.
// Sequences that name no key are dropped whole, never passed on as the
// characters they are made of. A control string (OSC, DCS, APC, PM, SOS) is
// a terminal's reply, dropped, once its ST or BEL has come; one broken off,
// longer than a reply, or unfinished when settled was typed: Alt and the
// key of its second byte, then the keys of the rest.
decoded_keys decode_keys(std::span<const std::uint8_t> bytes, bool settled);

}  // namespace ifsdrift::terminal
