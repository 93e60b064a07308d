// The terminal while the program runs in it: raw mode, the alternate screen,
// the cursor hidden; and everything given back as it was. Output never
// blocks: a terminal that stops reading (stopped, or a pty nobody reads)
// cannot hold the process past a stop signal, nor its way out.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::terminal {

struct terminal_size {
    int columns = 80;
    int rows = 24;
    int pixel_width = 0;  // the text area in pixels, where the terminal says; 0: unknown
    int pixel_height = 0;
};

enum class input_state { open, closed };  // closed: the terminal hung up

class terminal_session {
public:
    terminal_session() = default;
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;
    ~terminal_session();

    // Saves the terminal's settings and opens it again for output of its
    // own that does not block; an empty string, or why it cannot be used.
    std::string open();
    // Raw mode (Ctrl-C a byte, Ctrl-Z still suspends), the alternate screen,
    // no cursor, no autowrap.
    void take();
    // The saved settings, the main screen, the cursor and default colours.
    // Does nothing unless taken. Waits for a stalled terminal a moment
    // only: then what it has not read is dropped, the rest written after it.
    void give_back();
    bool taken() const { return taken_; }
    // What removes a picture drawn in pixels; written first when the terminal
    // is given back, a fault's restore included.
    void set_picture_removal(std::string_view bytes);

    terminal_size size() const;
    // Writes all of bytes; false when the terminal is gone, or when
    // give_up_on_signal() says so, which is asked whenever the terminal has
    // taken part of them, or none for a while, or a signal came.
    template <typename Predicate>
    bool write_all(std::string_view bytes, Predicate give_up_on_signal);
    // The same, taking off bytes what was written.
    template <typename Predicate>
    bool write_taken(std::string_view& bytes, Predicate give_up_on_signal);
    // Writes what the terminal takes of bytes now, without waiting, and
    // takes it off them; false when the terminal is gone.
    bool write_now(std::string_view& bytes);
    // Waits until the terminal has room for output, a signal arrives, or the
    // time comes; false when a signal cut the wait short.
    bool wait_for_room(std::chrono::steady_clock::time_point until);
    // Appends whatever input is waiting, without blocking.
    input_state read_waiting(std::vector<std::uint8_t>& bytes);
    // Waits until input comes, a signal arrives, or the time is up.
    void wait_for_input(std::chrono::milliseconds longest);

private:
    // Writes what the terminal takes now, or waits a little for it to take
    // some; false when it is gone.
    bool write_some(std::string_view& bytes);
    // Writes bytes unless the terminal takes none of them for this long;
    // false then, or when it is gone.
    bool write_within(std::string_view bytes, std::chrono::milliseconds longest);

    int out_ = -1;  // the terminal, opened again without blocking
    std::string picture_removal_;
    termios saved_{};
    bool opened_ = false;
    bool taken_ = false;
};

template <typename Predicate>
bool terminal_session::write_all(std::string_view bytes, Predicate give_up_on_signal) {
    return write_taken(bytes, give_up_on_signal);
}

template <typename Predicate>
bool terminal_session::write_taken(std::string_view& bytes, Predicate give_up_on_signal) {
    while (!bytes.empty()) {
        if (!write_some(bytes)) return false;
        if (!bytes.empty() && give_up_on_signal()) return false;
    }
    return true;
}

}  // namespace ifsdrift::terminal
