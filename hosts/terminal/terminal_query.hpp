// What the terminal says it can show, asked once at start: the kitty graphics
// query, whether it takes 24-bit colour (XTGETTCAP RGB and Tc, and a direct
// colour set and read back with DECRQSS), its text area and cell in pixels
// (CSI 14 t, CSI 16 t), and last the primary device attributes (CSI c, where
// attribute 4 is sixel), which every terminal answers: its reply ends the wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hosts/common/host_options.hpp"

namespace ifsdrift::terminal {

class terminal_session;

// The queries, as written: one write, the device attributes last.
extern const std::string_view capability_query;

// A terminal that answers nothing is waited for this long, then drawn in cells.
inline constexpr std::chrono::milliseconds query_wait{100};

struct terminal_capabilities {
    bool answered = false;  // the device attributes came
    bool sixel = false;
    bool kitty_graphics = false;
    bool direct_colour = false;
    int pixel_width = 0, pixel_height = 0;  // the text area; 0: not said
    int cell_width = 0, cell_height = 0;    // a cell; 0: not said
};

// The replies at the front of bytes are read into what; everything else
// (keys typed meanwhile) is appended to keys. A reply cut short at the end is
// left in bytes (consumed says how far it got), unless settled.
struct reply_reading {
    std::size_t consumed = 0;
};
reply_reading read_replies(std::span<const std::uint8_t> bytes, bool settled, terminal_capabilities& what,
                           std::vector<std::uint8_t>& keys);

// Writes the queries and reads the replies until the device attributes come
// or query_wait is up; keys typed meanwhile go to keys, replies never.
terminal_capabilities ask_terminal(terminal_session& terminal, std::vector<std::uint8_t>& keys);

// How the screen is drawn: in half-block cells, or as pixels.
enum class picture_kind { cells, sixel, kitty };

// Whether we run inside tmux or screen (TMUX, STY), which pass neither kind of
// image on unless told to.
bool inside_multiplexer(const char* tmux, const char* sty);

// --graphics by hand as asked; auto: cells inside a multiplexer, else the
// kitty protocol, then sixel, then cells, as the terminal answered.
picture_kind choose_picture(host::graphics_choice option, const terminal_capabilities& what, bool multiplexer);

}  // namespace ifsdrift::terminal
