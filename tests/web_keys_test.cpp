// Browser key presses as DOS keystrokes, or left to the browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/web/web_keys.hpp"

namespace ifsdrift::web {
namespace {

// Runs a table of browser key events through route_key and compares the route, character and scan
// code that come back. A row holds the event's code and key, then the shift, ctrl, alt and meta
// flags, then what is expected. The route says whether the program gets the key, the browser keeps
// it, or nobody acts on it.
struct key_case {
    std::string code, key;
    bool shift = false, ctrl = false, alt = false, meta = false;
    key_route route;
    // Rows for the browser or for nothing leave this out, so it is value-initialized; the loop
    // still compares it with the routed key.
    pc::keystroke keystroke{};
};

TEST(web_keys, route_as_dos_delivers_them) {
    // The code, naming the physical key, sets the scan code, while the key text sets the
    // character: "KeyQ" typing "a" gives 'a' with 0x10, and "Digit3" and "Numpad3" both give '3'
    // but with 0x04 and 0x51. Keys without a character, such as arrows and function keys, carry
    // character 0. Modifiers can change either half: Alt+X drops its character and keeps 0x2D,
    // Shift+F2 is 0x55, and Ctrl+Backspace becomes 0x7F. A letter outside ASCII, as on
    // "Semicolon", arrives as '?' with its scan code kept.
    const std::vector<key_case> cases = {
        {"KeyE", "e", false, false, false, false, key_route::program, {'e', 0x12}},
        {"KeyE", "E", true, false, false, false, key_route::program, {'E', 0x12}},
        {"KeyQ", "a", false, false, false, false, key_route::program, {'a', 0x10}},  // AZERTY: the layout's letter
        {"Digit3", "3", false, false, false, false, key_route::program, {'3', 0x04}},
        {"Numpad3", "3", false, false, false, false, key_route::program, {'3', 0x51}},
        {"Numpad3", "PageDown", false, false, false, false, key_route::program, {0, 0x51}},
        {"Space", " ", false, false, false, false, key_route::program, {' ', 0x39}},
        {"Escape", "Escape", false, false, false, false, key_route::program, {27, 0x01}},
        {"Enter", "Enter", false, false, false, false, key_route::program, {13, 0x1C}},
        {"ArrowUp", "ArrowUp", false, false, false, false, key_route::program, {0, 0x48}},
        {"F1", "F1", false, false, false, false, key_route::program, {0, 0x3B}},
        {"F2", "F2", true, false, false, false, key_route::program, {0, 0x55}},
        {"F10", "F10", false, false, true, false, key_route::program, {0, 0x71}},
        {"KeyX", "x", false, false, true, false, key_route::program, {0, 0x2D}},
        {"Digit1", "1", false, false, true, false, key_route::program, {0, 0x78}},
        {"Semicolon", "é", false, false, false, false, key_route::program, {'?', 0x27}},
        {"F5", "F5", false, false, false, false, key_route::browser},
        {"F11", "F11", false, false, false, false, key_route::browser},
        {"F12", "F12", false, false, false, false, key_route::browser},
        {"KeyR", "r", false, true, false, false, key_route::browser},
        {"KeyR", "r", false, false, false, true, key_route::browser},
        {"ArrowUp", "ArrowUp", false, true, false, false, key_route::program, {0, 0x8D}},   // Ctrl+Up
        {"ArrowLeft", "ArrowLeft", false, false, true, false, key_route::program, {0, 0x9B}},  // Alt+Left
        {"Home", "Home", false, true, false, false, key_route::program, {0, 0x77}},        // Ctrl+Home
        {"Delete", "Delete", false, false, true, false, key_route::program, {0, 0xA3}},    // Alt+Del
        {"Numpad8", "ArrowUp", false, true, false, false, key_route::program, {0, 0x8D}},  // Num Lock off
        {"Numpad5", "Clear", false, false, false, false, key_route::program, {0, 0x4C}},
        {"Backspace", "Backspace", false, true, false, false, key_route::program, {0x7F, 0x0E}},
        {"PageUp", "PageUp", false, true, false, false, key_route::browser},  // the browser's tabs
        {"Tab", "Tab", false, true, false, false, key_route::browser},
        // The focus keys: a keyboard alone reaches the page's buttons.
        {"Tab", "Tab", false, false, false, false, key_route::browser},
        {"Tab", "Tab", true, false, false, false, key_route::browser},
        {"Tab", "Tab", false, false, true, false, key_route::browser},
        {"F6", "F6", false, false, false, false, key_route::browser},
        {"F6", "F6", true, false, false, false, key_route::browser},
        {"F4", "F4", false, true, false, false, key_route::browser},
        {"F5", "F5", true, false, false, false, key_route::browser},
        {"Minus", "-", false, false, true, false, key_route::browser},  // Alt with punctuation: the browser's menus
        {"Pause", "Pause", false, false, false, false, key_route::browser},
        {"IntlRo", "/", false, false, false, false, key_route::program, {'/', 0}},  // a key the PC lacks
        {"ShiftLeft", "Shift", true, false, false, false, key_route::nothing},
        {"CapsLock", "CapsLock", false, false, false, false, key_route::nothing},
        {"BracketLeft", "Dead", false, false, false, false, key_route::nothing},
        {"MediaPlayPause", "MediaPlayPause", false, false, false, false, key_route::browser},
    };
    for (const key_case& c : cases) {
        // The four flags are all bool and passed by position, so swapping two would still compile
        // and test the wrong modifier.
        const routed_key routed = route_key({c.code, c.key, c.shift, c.ctrl, c.alt, c.meta});
        // These checks do not stop the loop, so one run shows every wrong row. The message leaves
        // out the modifiers: the four Tab rows print alike and have to be told apart by hand.
        EXPECT_EQ(routed.route, c.route) << c.code << " " << c.key;
        EXPECT_EQ(routed.key.character, c.keystroke.character) << c.code << " " << c.key;
        EXPECT_EQ(routed.key.scan_code, c.keystroke.scan_code) << c.code << " " << c.key;
    }
}

}  // namespace
}  // namespace ifsdrift::web
