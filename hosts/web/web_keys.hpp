// A browser key press (KeyboardEvent's code, key and modifiers) as the
// keystroke DOS would deliver, or left to the browser.
#pragma once

#include <string>
#include <string_view>

#include "machine/dos_console.hpp"

namespace ifsdrift::web {

struct browser_key {
    std::string_view code;  // KeyboardEvent.code: the key's position, "KeyA", "Digit1", "ArrowUp"
    std::string_view key;   // KeyboardEvent.key: what it means in the layout, "a", "A", "Enter"
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
};

enum class key_route {
    browser,  // the browser's own (reload, full screen, developer tools, Ctrl/Cmd shortcuts)
    nothing,  // a modifier or lock alone, a dead key: the program gets nothing
    program,  // the keystroke goes into the type-ahead buffer
};

struct routed_key {
    key_route route = key_route::nothing;
    pc::keystroke key{};
};

routed_key route_key(const browser_key& key);

// The PC scan code of a key by its KeyboardEvent.code, 0 for one it has none.
std::uint8_t pc_scan_code(std::string_view code);

// The keystroke in the --keys grammar, for a link to the run. Every key that
// is not a printable character ends the program whatever it is, so those are
// all written "esc".
std::string key_script_text(pc::keystroke key);

}  // namespace ifsdrift::web
