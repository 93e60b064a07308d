#include "hosts/terminal/terminal_query.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "hosts/common/option_limits.hpp"
#include "hosts/common/whole_number.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/terminal/terminal_session.hpp"

namespace ifsdrift::terminal {

// The kitty query names an id of its own and a 1 x 1 RGB image; the direct
// colour set for DECRQSS is put back at once with SGR 0. XTSMGRAPHICS reads
// the largest sixel image allowed (item 2, action 4: the current size, action
// 1, is also held to the window as it was at start); xterm takes only the
// three-parameter form.
std::string capability_query(const query_parts& parts) {
    std::string query;
    if (parts.kitty) query += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    if (parts.colour_names) query += "\x1bP+q524742;5463\x1b\\";
    if (parts.colour_read_back) query += "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    if (parts.cell_pixels) query += "\x1b[14t\x1b[16t";
    if (parts.graphics_limit) query += "\x1b[?2;4;0S";
    return query + "\x1b[c";
}

namespace {

constexpr std::uint8_t esc = 0x1b;
// A reply still open at this length is none a terminal sends.
constexpr std::size_t longest_reply = 64 * 1024;

// A reply's parameters, each a whole number (an empty one is 0, as terminals
// mean it); -1 for one that is not a number up to a terminal's largest.
constexpr host::number_range reply_number_range{0, std::numeric_limits<int>::max()};

std::vector<int> numbers_of(std::string_view parameters) {
    std::vector<int> numbers;
    for (;;) {
        const std::size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view field = parameters.substr(0, end);
        const std::optional<std::int64_t> number = field.empty() ? 0 : host::whole_number_in(field, reply_number_range);
        numbers.push_back(number ? static_cast<int>(*number) : -1);
        if (end == parameters.size()) return numbers;
        parameters.remove_prefix(end + 1);
    }
}

// A size in pixels as a terminal can have it; 0 (unsaid) past that.
int believed_pixels(int claimed) { return host::picture_side_range.holds(claimed) ? claimed : 0; }

// A string reply's body (after ESC _ or ESC P, up to ESC \ or BEL); its end,
// or npos while it is still coming.
std::size_t string_end(std::string_view text, std::size_t body) {
    for (std::size_t i = body; i < text.size(); ++i) {
        if (text[i] == '\a') return i + 1;
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return std::string_view::npos;
}

std::string_view body_of(std::string_view reply) {
    reply.remove_prefix(2);
    if (!reply.empty() && reply.back() == '\a') reply.remove_suffix(1);
    else reply.remove_suffix(2);
    return reply;
}

// XTGETTCAP names come back in hex: 524742 is RGB, 5463 Tc. Only a valid
// reply (1+r) names them.
bool names_direct_colour(std::string_view body) {
    if (body.substr(0, 3) != "1+r") return false;
    return body.find("524742") != std::string_view::npos || body.find("5463") != std::string_view::npos;
}

// DECRQSS of SGR: the colour set in the query comes back as 38;2;1;2;3 or in
// one of its colon forms (38:2:1:2:3, 38:2::1:2:3).
bool reads_back_direct_colour(std::string_view body) {
    if (body.substr(0, 3) != "1$r") return false;
    std::string fields;
    for (char c : body.substr(3)) {
        const char field = c == ':' ? ';' : c;
        if (field == ';' && !fields.empty() && fields.back() == ';') continue;
        fields += field;
    }
    return fields.find("38;2;1;2;3") != std::string::npos;
}

void read_string_reply(std::string_view body, bool kitty_form, terminal_capabilities& what) {
    if (kitty_form) {
        if (body.substr(0, 1) == "G" && body.find(";OK") != std::string_view::npos) what.kitty_graphics = true;
        return;
    }
    if (names_direct_colour(body) || reads_back_direct_colour(body)) what.direct_colour = true;
}

// CSI ? ... c, CSI 4/6 ; h ; w t and CSI ? 2 ; 0 ; w ; h S; false for any
// other CSI (a key's). A size past what a terminal has counts as unsaid.
bool read_control_reply(std::string_view parameters, char final_byte, terminal_capabilities& what) {
    const bool private_reply = parameters.substr(0, 1) == "?";
    if (final_byte == 'c' && private_reply) {
        what.answered = true;
        const std::vector<int> attributes = numbers_of(parameters.substr(1));
        what.sixel = what.sixel || std::find(attributes.begin() + 1, attributes.end(), 4) != attributes.end();
        return true;
    }
    if (final_byte == 'S' && private_reply) {
        // The geometry item (2), status 0 (success), then width and height.
        const std::vector<int> numbers = numbers_of(parameters.substr(1));
        if (numbers.size() == 4 && numbers[0] == 2 && numbers[1] == 0) {
            what.graphic_width = believed_pixels(numbers[2]);
            what.graphic_height = believed_pixels(numbers[3]);
        }
        return true;
    }
    if (final_byte != 't' || parameters.find('?') != std::string_view::npos) return false;
    const std::vector<int> numbers = numbers_of(parameters);
    if (numbers.size() != 3 || (numbers[0] != 4 && numbers[0] != 6)) return false;
    (numbers[0] == 4 ? what.pixel_height : what.cell_height) = believed_pixels(numbers[1]);
    (numbers[0] == 4 ? what.pixel_width : what.cell_width) = believed_pixels(numbers[2]);
    return true;
}

}  // namespace

reply_reading read_replies(std::span<const std::uint8_t> bytes, bool settled, terminal_capabilities& what,
                           std::vector<std::uint8_t>& keys) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] != esc) {
            keys.push_back(bytes[i++]);
            continue;
        }
        if (i + 1 == text.size()) {
            if (!settled) break;  // the rest of a reply may be coming
            keys.push_back(bytes[i++]);
            continue;
        }
        const char kind = text[i + 1];
        if (kind == '_' || kind == 'P') {
            const std::size_t end = string_end(text, i + 2);
            if (end == std::string_view::npos) {
                if (!settled) return {i, true};
                i = text.size();  // cut short: dropped, never keys
                break;
            }
            read_string_reply(body_of(text.substr(i, end - i)), kind == '_', what);
            i = end;
            continue;
        }
        if (kind == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3f) ++end;
            if (end == text.size()) {
                if (!settled) return {i, true};
                if (end > i + 2) {  // a reply's parameters, cut short: dropped
                    i = text.size();
                    break;
                }
            } else if (read_control_reply(text.substr(i + 2, end - i - 2), text[end], what)) {
                i = end + 1;
                continue;
            }
        }
        keys.push_back(bytes[i++]);  // a key's sequence: passed on as it came
    }
    return {i, false};
}

void ask_terminal(terminal_session& terminal, const query_parts& parts, terminal_capabilities& what,
                  std::vector<std::uint8_t>& keys) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    if (!terminal.write_all(capability_query(parts), [] { return host::stop_signal() != 0; })) return;
    what.asked = true;
    what.answered = false;
    const clock::time_point deadline = start + query_wait;
    std::vector<std::uint8_t> replies;
    while (!what.answered && host::stop_signal() == 0) {
        if (terminal.read_waiting(replies) == input_state::closed) break;
        const reply_reading read = read_replies(replies, false, what, keys);
        replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(read.consumed));
        const clock::time_point now = clock::now();
        if (what.answered) break;
        // A reply begun by the deadline is read to its end, never typed.
        const bool reply_open = read.open && replies.size() <= longest_reply;
        const clock::time_point until = reply_open ? deadline + reply_finish_wait : deadline;
        if (now >= until) break;
        terminal.wait_for_input(std::chrono::ceil<std::chrono::milliseconds>(until - now));
    }
    read_replies(replies, true, what, keys);
    what.waited += std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
}

bool inside_multiplexer(const char* tmux, const char* sty) {
    return (tmux != nullptr && *tmux != '\0') || (sty != nullptr && *sty != '\0');
}

picture_kind choose_picture(host::graphics_choice option, const terminal_capabilities& what, bool multiplexer) {
    switch (option) {
        case host::graphics_choice::kitty: return picture_kind::kitty;
        case host::graphics_choice::sixel: return picture_kind::sixel;
        case host::graphics_choice::cells: return picture_kind::cells;
        case host::graphics_choice::automatic: break;
    }
    if (multiplexer) return picture_kind::cells;
    if (what.kitty_graphics) return picture_kind::kitty;
    if (what.sixel) return picture_kind::sixel;
    return picture_kind::cells;
}

query_parts parts_to_ask(host::graphics_choice option, bool colours_automatic, bool multiplexer,
                         bool pty_gives_pixels) {
    using g = host::graphics_choice;
    // tmux keeps an APC string as the pane's title; in auto a multiplexer
    // gets cells, and is asked nothing of pictures.
    const bool automatic_pictures = option == g::automatic && !multiplexer;
    query_parts parts;
    parts.kitty = automatic_pictures || option == g::kitty;
    parts.graphics_limit = option == g::sixel;
    parts.cell_pixels = (automatic_pictures || option == g::kitty || option == g::sixel) && !pty_gives_pixels;
    parts.colour_read_back = colours_automatic;
    return parts;
}

query_parts follow_up_parts(host::graphics_choice option, bool colours_automatic, bool multiplexer,
                            const terminal_capabilities& what) {
    query_parts parts;
    if (!what.answered) return parts;  // a terminal that answers nothing costs the wait once
    parts.colour_names = colours_automatic && !what.direct_colour;
    parts.graphics_limit = option == host::graphics_choice::automatic && !multiplexer && what.sixel && !what.kitty_graphics;
    return parts;
}

bool confirmed(picture_kind kind, const terminal_capabilities& what) {
    switch (kind) {
        case picture_kind::kitty: return what.kitty_graphics;
        case picture_kind::sixel: return what.sixel;
        case picture_kind::cells: return true;
    }
    return true;
}

}  // namespace ifsdrift::terminal
