#include "hosts/terminal/terminal_query.hpp"

#include <algorithm>
#include <string>

#include "hosts/common/stop_signals.hpp"
#include "hosts/terminal/terminal_session.hpp"

namespace ifsdrift::terminal {

// The kitty query names an id of its own and a 1 x 1 RGB image; the direct
// colour set for DECRQSS is put back at once with SGR 0.
const std::string_view capability_query =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1bP+q524742;5463\x1b\\"
    "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"
    "\x1b[14t\x1b[16t"
    "\x1b[c";

namespace {

constexpr std::uint8_t esc = 0x1b;

std::vector<int> numbers_of(std::string_view parameters) {
    std::vector<int> numbers{0};
    for (char c : parameters) {
        if (c == ';') numbers.push_back(0);
        else if (c >= '0' && c <= '9') numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 1 << 20);
    }
    return numbers;
}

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

// CSI ? ... c and CSI 4/6 ; h ; w t; false for any other CSI (a key's).
bool read_control_reply(std::string_view parameters, char final_byte, terminal_capabilities& what) {
    if (final_byte == 'c' && parameters.substr(0, 1) == "?") {
        what.answered = true;
        const std::vector<int> attributes = numbers_of(parameters.substr(1));
        what.sixel = what.sixel || std::find(attributes.begin() + 1, attributes.end(), 4) != attributes.end();
        return true;
    }
    if (final_byte != 't' || parameters.find('?') != std::string_view::npos) return false;
    const std::vector<int> numbers = numbers_of(parameters);
    if (numbers.size() != 3 || (numbers[0] != 4 && numbers[0] != 6)) return false;
    (numbers[0] == 4 ? what.pixel_height : what.cell_height) = numbers[1];
    (numbers[0] == 4 ? what.pixel_width : what.cell_width) = numbers[2];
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
                if (settled) i = text.size();  // cut short: dropped, never keys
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
                if (!settled) break;
            } else if (read_control_reply(text.substr(i + 2, end - i - 2), text[end], what)) {
                i = end + 1;
                continue;
            }
        }
        keys.push_back(bytes[i++]);  // a key's sequence: passed on as it came
    }
    return {i};
}

terminal_capabilities ask_terminal(terminal_session& terminal, std::vector<std::uint8_t>& keys) {
    terminal_capabilities what;
    if (!terminal.write_all(capability_query, [] { return host::stop_signal() != 0; })) return what;
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + query_wait;
    std::vector<std::uint8_t> replies;
    while (!what.answered && host::stop_signal() == 0) {
        if (terminal.read_waiting(replies) == input_state::closed) break;
        const reply_reading read = read_replies(replies, false, what, keys);
        replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(read.consumed));
        const clock::time_point now = clock::now();
        if (what.answered || now >= deadline) break;
        terminal.wait_for_input(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    read_replies(replies, true, what, keys);
    return what;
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

}  // namespace ifsdrift::terminal
