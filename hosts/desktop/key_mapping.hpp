// Host key presses and text input turned into keystrokes as DOS delivers
// them: printable characters come from text input (so keyboard layouts work),
// the other keys from their key press.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/dos_console.hpp"

namespace ifsdrift::desktop {

enum class key_meaning {
    none,               // a modifier or lock alone, or a key DOS has no code for
    ignored,            // a combination DOS ignores; any text it makes is dropped
    text,               // a printable key: its characters follow as text input
    keystroke,          // a keystroke for the type-ahead buffer
    toggle_fullscreen,  // Alt+Enter: the host's, never the program's
    break_request,      // Ctrl-Break
    pause,              // Pause: the BIOS holds the machine until the next key
    print_screen,       // Print Screen: the BIOS's, never in the type-ahead buffer
};

struct key_press {
    key_meaning meaning = key_meaning::none;
    // keystroke: what the BIOS buffers; text: the scan code the text gets.
    pc::keystroke key{};
};

// The PC scan code of a key by its position (the make code on a US
// keyboard), or 0 for a key that has none.
std::uint8_t pc_scan_code(SDL_Scancode scancode);

// One key press, autorepeats included: its position, its symbol in the
// current layout and the modifiers held.
key_press map_key_press(const SDL_Keysym& keysym);

// A character of text input in the PC's code page 437; '?' for a character
// the code page lacks, so that the key still reaches the program.
std::uint8_t code_page_437(char32_t character);

// Keeps key presses and the text input that follows them apart: text from a
// key that has already delivered a keystroke (Alt+letter), or that DOS
// ignores (Ctrl+digit), is dropped.
class key_translator {
public:
    key_press key_down(const SDL_Keysym& keysym);
    std::vector<pc::keystroke> text_input(std::string_view utf8);

private:
    bool text_wanted_ = true;
    std::uint8_t text_scan_code_ = 0;
};

}  // namespace ifsdrift::desktop
