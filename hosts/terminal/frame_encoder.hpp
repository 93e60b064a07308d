// The terminal written as text: two pixels a cell, the upper one as the
// foreground of an upper half block and the lower one as its background (a
// cell of one colour is a space on that background). Only the cells that
// changed since the last frame are written: the picture's band of cells, and
// the border around it once after a reset, from no store of its cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hosts/common/host_options.hpp"
#include "hosts/terminal/cell_reduction.hpp"

namespace ifsdrift::terminal {

enum class colour_mode { truecolor, palette256 };

// What the terminal says of its colours: COLORTERM, TERM, and whether TERM's
// terminfo entry claims direct colour.
struct colour_description {
    const char* colorterm = nullptr;
    const char* term = nullptr;
    bool terminfo_direct = false;
};
// This process's terminal, from its environment and terminfo.
colour_description describe_terminal_colours();

// --colors; otherwise 24-bit colour where COLORTERM says "truecolor" or
// "24bit", where TERM ends in "-direct", or where terminfo claims it; 256
// colours everywhere else.
colour_mode choose_colour_mode(host::colour_depth option, const colour_description& terminal);

using rgb = std::array<std::uint8_t, 3>;

// The nearest colour of the 256-colour palette's 6x6x6 cube and grey ramp
// (16 ... 255; the first sixteen differ from terminal to terminal).
int nearest_256(rgb colour);

// Colours 0 ... 15 and the border (border_colour).
inline constexpr int grid_colours = 17;
using grid_palette = std::array<rgb, grid_colours>;

class frame_encoder {
public:
    // A frame is handed on in pieces of about this size, so that a terminal
    // of any size needs no more memory than this for its bytes.
    static constexpr std::size_t chunk_bytes = std::size_t(1) << 20;
    // Takes the bytes gathered so far and empties the string; false gives the
    // frame up (the next one is then written whole).
    using chunk_sink = std::function<bool(std::string&)>;

    // Forgets what the terminal shows: the next frame is written whole. The
    // terminal is layout's columns x rows cells, its picture band_of(layout).
    void reset(const picture_layout& layout);
    // A change of palette or mode redraws everything.
    void set_colours(const grid_palette& palette, colour_mode mode);
    // Appends to out what brings the terminal to band (the band's columns x
    // 2 rows colours, row by row) with the border around it; with a sink,
    // out goes to it whenever chunk_bytes have gathered.
    void encode(std::span<const std::uint8_t> band, std::string& out, const chunk_sink& sink = {});

private:
    void forget();
    void put_cell(int row, int column, std::uint8_t upper, std::uint8_t lower, std::string& out);
    void move_to(int row, int column, std::string& out);
    void set_sgr(int foreground, int background, std::string& out);

    int columns_ = 0, rows_ = 0;
    picture_band band_;
    std::vector<std::uint16_t> shown_;  // upper << 8 | lower per cell of the band; unknown_cell where unknown
    bool border_shown_ = false;
    grid_palette palette_{};
    colour_mode mode_ = colour_mode::truecolor;
    bool have_colours_ = false;
    std::array<std::string, grid_colours> foreground_codes_, background_codes_;
    std::array<std::uint8_t, grid_colours> same_as_{};  // the first colour with the same code
    int foreground_ = -1, background_ = -1;  // the terminal's current colours; -1: unknown
    int cursor_row_ = -1, cursor_column_ = -1;
};

}  // namespace ifsdrift::terminal
