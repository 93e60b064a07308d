// A browser key press (KeyboardEvent's code, key and modifiers) as the
// keystroke DOS would deliver, or left to the browser. The code gives the
// PC key by its position; the keyboard table gives its keystroke.
#pragma once

#include <optional>
#include <string_view>

#include "machine/dos_console.hpp"
#include "machine/keyboard.hpp"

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
    nothing,  // a modifier or lock alone, a dead key, a combination DOS ignores
    program,  // the keystroke goes into the type-ahead buffer
};

struct routed_key {
    key_route route = key_route::nothing;
    pc::keystroke key{};
};

routed_key route_key(const browser_key& key);

// The PC key at a KeyboardEvent.code (a US layout's positions), if the PC
// has one there.
std::optional<pc::key> pc_key(std::string_view code);

}  // namespace ifsdrift::web
