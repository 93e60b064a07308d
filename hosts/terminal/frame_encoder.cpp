/*
 * Turns a band of colour indices into the escape sequences that bring a terminal from what it last
 * showed to the new frame. The colour setup turns each palette entry into ready-made code text
 * once, and encoding then compares each band cell with the stored one and writes just those that
 * differ. Cursor position and current colours are tracked across cells and frames, so that moves
 * and colour changes already in force are left out. A reset supplies the geometry and a palette
 * must be set before anything is drawn; either one, or a frame given up by the sink, discards what
 * is known of the terminal.
 */
#include "hosts/terminal/frame_encoder.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "hosts/terminal/terminfo.hpp"

namespace ifsdrift::terminal {
namespace {

// No real cell can equal this: both halves are below 17, so the largest packed value is 0x1010.
constexpr std::uint16_t unknown_cell = 0xFFFF;
constexpr std::string_view upper_half_block = "\xE2\x96\x80";  // U+2580

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

int distance(rgb colour, int r, int g, int b) {
    const int dr = colour[0] - r, dg = colour[1] - g, db = colour[2] - b;
    return dr * dr + dg * dg + db * db;
}

// Digits come out lowest first and are then appended backwards. The do-while gives "0" for zero;
// value must not be negative.
void append_number(std::string& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

colour_description describe_terminal_colours() {
    const char* term = std::getenv("TERM");
    return {std::getenv("COLORTERM"), term, terminfo_describes_direct_colour(term)};
}

colour_mode choose_colour_mode(host::colour_depth option, const colour_description& terminal) {
    switch (option) {
    case host::colour_depth::truecolor: return colour_mode::truecolor;
    case host::colour_depth::palette256: return colour_mode::palette256;
    case host::colour_depth::automatic: break;
    }
    // A string_view must not be built from a null pointer, and either variable may be unset.
    const std::string_view colorterm = terminal.colorterm != nullptr ? terminal.colorterm : "";
    const std::string_view term = terminal.term != nullptr ? terminal.term : "";
    const bool full = equals_ignoring_case(colorterm, "truecolor") || equals_ignoring_case(colorterm, "24bit") ||
                      term.ends_with("-direct") || terminal.terminfo_direct;
    return full ? colour_mode::truecolor : colour_mode::palette256;
}

// Squared distances are compared with a strict <, so a tie keeps the earlier candidate, cube
// before grey. For 95, 95, 95 the cube gives 16 + 36 + 6 + 1 = 59 at distance 0, and no grey
// replaces it; 8, 8, 8 is 192 from black but 0 from the first grey, so it gives 232.
int nearest_256(rgb colour) {
    int best = 16;
    int best_distance = distance(colour, 0, 0, 0);
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                const int d = distance(colour, cube_levels[r], cube_levels[g], cube_levels[b]);
                if (d < best_distance) {
                    best = 16 + 36 * r + 6 * g + b;
                    best_distance = d;
                }
            }
        }
    }
    for (int k = 0; k < 24; ++k) {
        const int level = 8 + 10 * k;
        const int d = distance(colour, level, level, level);
        if (d < best_distance) {
            best = 232 + k;
            best_distance = d;
        }
    }
    return best;
}

void frame_encoder::reset(const picture_layout& layout) {
    columns_ = layout.columns;
    rows_ = layout.rows;
    band_ = band_of(layout);
    forget();
}

void frame_encoder::forget() {
    shown_.assign(std::size_t(band_.columns) * std::size_t(band_.rows), unknown_cell);
    border_shown_ = false;
    foreground_ = background_ = -1;
    cursor_row_ = cursor_column_ = -1;
}

void frame_encoder::set_colours(const grid_palette& palette, colour_mode mode) {
    // Without this test, repeating the same palette for each frame would reach forget() and redraw
    // the whole terminal.
    if (have_colours_ && palette == palette_ && mode == mode_) return;
    palette_ = palette;
    mode_ = mode;
    have_colours_ = true;
    for (int i = 0; i < grid_colours; ++i) {
        std::string code;
        if (mode == colour_mode::truecolor) {
            code += '2';
            for (std::uint8_t level : palette[i]) {
                code += ';';
                append_number(code, level);
            }
        } else {
            code += "5;";
            append_number(code, nearest_256(palette[i]));
        }
        foreground_codes_[i] = std::string("38;") + code;
        background_codes_[i] = std::string("48;") + code;
        // Colours that come out the same (the border and black, usually) are one.
        same_as_[i] = static_cast<std::uint8_t>(i);
        // The search runs upward from 0, so equal colours share their lowest index. Comparing
        // foreground codes is enough, since the background codes differ from them only in the
        // prefix.
        for (int j = 0; j < i; ++j) {
            if (foreground_codes_[j] == foreground_codes_[i]) {
                same_as_[i] = static_cast<std::uint8_t>(j);
                break;
            }
        }
    }
    forget();
}

// Rows and columns count from 0 here but from 1 in the absolute form. With the cursor at row 4,
// column 10, going to column 13 writes ESC [3C, and going to row 5, column 0 writes ESC [6;1H.
void frame_encoder::move_to(int row, int column, std::string& out) {
    if (row == cursor_row_ && column == cursor_column_) return;
    out += "\x1b[";
    if (row == cursor_row_ && column > cursor_column_) {
        if (column - cursor_column_ > 1) append_number(out, column - cursor_column_);  // forward on the row: shorter
        out += 'C';
    } else {
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
    }
    cursor_row_ = row;
    cursor_column_ = column;
}

// A foreground of -1 means that it does not matter: the terminal's foreground is left alone and
// stays recorded for a later cell.
void frame_encoder::set_sgr(int foreground, int background, std::string& out) {
    const bool new_foreground = foreground >= 0 && foreground != foreground_;
    const bool new_background = background != background_;
    if (!new_foreground && !new_background) return;
    out += "\x1b[";
    if (new_foreground) out += foreground_codes_[foreground];
    if (new_foreground && new_background) out += ';';
    if (new_background) out += background_codes_[background];
    out += 'm';
    if (new_foreground) foreground_ = foreground;
    background_ = background;
}

void frame_encoder::put_cell(int row, int column, std::uint8_t upper, std::uint8_t lower, std::string& out) {
    move_to(row, column, out);
    if (upper == lower) {
        set_sgr(-1, lower, out);  // a space shows only its background
        out += ' ';
    } else {
        set_sgr(upper, lower, out);
        out += upper_half_block;
    }
    // With autowrap off the cursor stays on the last column.
    cursor_column_ = column + 1 < columns_ ? column + 1 : -1;
    if (cursor_column_ < 0) cursor_row_ = -1;
}

void frame_encoder::encode(std::span<const std::uint8_t> band, std::string& out, const chunk_sink& sink) {
    if (!have_colours_) return;  // nothing can be drawn before set_colours
    const std::uint8_t border = same_as_[border_colour];
    const int band_end_row = band_.first_row + band_.rows, band_end_column = band_.left + band_.columns;
    for (int row = 0; row < rows_; ++row) {
        const bool in_band = row >= band_.first_row && row < band_end_row;
        // The border, once shown, stays: only the band's cells can change.
        if (border_shown_ && !in_band) continue;
        // The first frame after a reset covers whole rows, border included; later ones just the
        // band's columns.
        const int first = border_shown_ ? band_.left : 0, end = border_shown_ ? band_end_column : columns_;
        for (int column = first; column < end; ++column) {
            if (!in_band || column < band_.left || column >= band_end_column) {
                put_cell(row, column, border, border, out);
            } else {
                const std::size_t x = std::size_t(column - band_.left), y = std::size_t(row - band_.first_row);
                const std::uint8_t* upper_row = band.data() + 2 * y * std::size_t(band_.columns);
                // The remainder keeps the table lookup in range, and same_as_ makes indices of
                // equal colour compare equal, so swapping one for the other writes nothing.
                const std::uint8_t upper = same_as_[upper_row[x] % grid_colours];
                const std::uint8_t lower = same_as_[upper_row[band_.columns + x] % grid_colours];
                const auto cell = static_cast<std::uint16_t>(upper << 8 | lower);
                std::uint16_t& shown = shown_[y * std::size_t(band_.columns) + x];
                if (cell == shown) continue;
                // Recorded before the bytes are delivered; if the sink then refuses them, forget()
                // undoes it.
                shown = cell;
                put_cell(row, column, upper, lower, out);
            }
            // Checked after each written cell, so a piece exceeds the limit by at most one cell's
            // bytes. What remains below it at the end stays in out for the caller.
            if (sink && out.size() >= chunk_bytes && !sink(out)) {
                forget();  // the terminal shows part of a frame: the next is written whole
                return;
            }
        }
    }
    // Reached just when the frame was not given up, so a partly drawn border is never taken as
    // shown.
    border_shown_ = true;
}

}  // namespace ifsdrift::terminal
