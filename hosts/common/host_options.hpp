// The command line of ifsdrift, the program a person runs. Every option only
// chooses how the emulated PC is presented, never what the program does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/option_limits.hpp"

namespace ifsdrift::host {

// --scale: whole scales of the 640 x 480 screen a window may take.
inline constexpr number_range window_scale_range{1, 64};

enum class colour_depth { automatic, truecolor, palette256 };
enum class graphics_choice { automatic, kitty, sixel, cells };

struct host_options {
    bool window = false;           // --window: a window instead of full screen
    int scale = 0;                 // --scale N: window scale; 0 picks the largest that fits
    std::optional<int> fps;        // --fps N: frames a second; 0 unpaced; none: the host's default
    bool terminal = false;         // --terminal: draw in the terminal
    colour_depth colours = colour_depth::automatic;  // --colors auto|truecolor|256 (terminal)
    graphics_choice graphics = graphics_choice::automatic;  // --graphics auto|kitty|sixel|cells (terminal)
    bool stats = false;            // --stats: frame figures on exit
    bool root = false;             // --root: draw on the root window (or XSCREENSAVER_WINDOW)
    std::optional<std::uint64_t> window_id;  // --window-id ID: draw into this X window
    std::optional<std::uint16_t> seed;     // --seed S: the clock's low 16 bits at start; none: the clock's
    std::optional<std::string> record;     // --record FILE: the run as a replay file
    std::optional<std::string> replay;     // --replay FILE: a recorded run played back
    std::optional<std::string> capture_directory;  // --capture-dir DIR: where Print Screen saves
    bool help = false;
    bool version = false;
};

struct parsed_host_options {
    host_options options;
    std::string error;  // empty when the command line is good
};

parsed_host_options parse_host_options(const std::vector<std::string>& arguments);

// ifsdrift --help.
extern const char* const host_usage_text;

// An X window ID as --window-id and XSCREENSAVER_WINDOW give it: 0x and hex
// digits, or decimal digits; nothing for anything else or 0.
std::optional<std::uint64_t> parse_window_id(std::string_view text);

}  // namespace ifsdrift::host
