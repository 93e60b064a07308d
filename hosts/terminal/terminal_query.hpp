// What the terminal says it can show, asked once at start: the kitty graphics
// query, whether it takes 24-bit colour (XTGETTCAP RGB and Tc, and a direct
// colour set and read back with DECRQSS), its text area and cell in pixels
// (CSI 14 t, CSI 16 t), the largest sixel image it shows (XTSMGRAPHICS), and
// last the primary device attributes (CSI c, where attribute 4 is sixel),
// which every terminal answers: its reply ends the wait. Only what the run
// can use is asked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/host_options.hpp"

namespace ifsdrift::terminal {

class terminal_session;

// The questions a run needs answered.
struct query_parts {
    bool kitty = false;            // the kitty graphics query
    bool graphics_limit = false;   // XTSMGRAPHICS: the largest sixel image
    bool cell_pixels = false;      // CSI 14 t and 16 t, where the pty gives no pixel size
    bool colour_read_back = false;  // a direct colour set and read back (DECRQSS)
    bool colour_names = false;     // XTGETTCAP of RGB and Tc
    bool any() const { return kitty || graphics_limit || cell_pixels || colour_read_back || colour_names; }
};

// The queries, as written: one write, the device attributes last.
std::string capability_query(const query_parts& parts);

// The device attributes are waited for this long, as a slow link may need;
// a terminal that answers nothing costs it once and is drawn in cells.
inline constexpr std::chrono::milliseconds query_wait{2000};
// A reply begun within query_wait may take this much longer to end.
inline constexpr std::chrono::milliseconds reply_finish_wait{2000};

struct terminal_capabilities {
    bool asked = false;     // the queries went out
    bool answered = false;  // the device attributes came
    std::chrono::milliseconds waited{0};  // from the queries to their answer, or to giving up
    bool sixel = false;
    bool kitty_graphics = false;
    bool direct_colour = false;
    int pixel_width = 0, pixel_height = 0;  // the text area; 0: not said
    int cell_width = 0, cell_height = 0;    // a cell; 0: not said
    int graphic_width = 0, graphic_height = 0;  // the largest sixel image; 0: not said
};

// The replies at the front of bytes are read into what; everything else
// (keys typed meanwhile) is appended to keys. A reply cut short at the end is
// left in bytes (consumed says how far it got, open that it is a reply's
// start, not a lone Esc), unless settled: then it is dropped, never keys.
// Claims past what any terminal has (pixel_limit) are taken as unsaid.
struct reply_reading {
    std::size_t consumed = 0;
    bool open = false;
};
reply_reading read_replies(std::span<const std::uint8_t> bytes, bool settled, terminal_capabilities& what,
                           std::vector<std::uint8_t>& keys);

// Writes the queries and reads the replies into what until the device
// attributes come or query_wait is up; a reply begun by then is read to its
// end (within reply_finish_wait). Keys typed meanwhile go to keys, replies
// never.
void ask_terminal(terminal_session& terminal, const query_parts& parts, terminal_capabilities& what,
                  std::vector<std::uint8_t>& keys);

// How the screen is drawn: in half-block cells, or as pixels.
enum class picture_kind { cells, sixel, kitty };

// Whether we run inside tmux or screen (TMUX, STY), which pass neither kind of
// image on unless told to.
bool inside_multiplexer(const char* tmux, const char* sty);

// --graphics by hand as asked; auto: cells inside a multiplexer, else the
// kitty protocol, then sixel, then cells, as the terminal answered.
picture_kind choose_picture(host::graphics_choice option, const terminal_capabilities& what, bool multiplexer);

// What a run asks first: the picture queries only where --graphics can use
// them (in auto, not inside a multiplexer, which keeps or shows some of
// them), the colour read-back where --colors is auto, the cell in pixels
// where the pty does not say it.
query_parts parts_to_ask(host::graphics_choice option, bool colours_automatic, bool multiplexer,
                         bool pty_gives_pixels);

// What is asked after the first answers, of a terminal that gave them, and
// only where they leave it open, for kitty logs each question it does not
// know as an error: the terminfo names where the read-back said no direct
// colour; in auto, the largest sixel image where sixel, not kitty, is what
// the terminal shows.
query_parts follow_up_parts(host::graphics_choice option, bool colours_automatic, bool multiplexer,
                            const terminal_capabilities& what);

// Whether the terminal confirmed the picture chosen by hand: kitty answered
// its query; sixel claimed attribute 4. Cells need nothing.
bool confirmed(picture_kind kind, const terminal_capabilities& what);

}  // namespace ifsdrift::terminal
