#include "hosts/terminal/terminal_session.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/terminal/terminal_signals.hpp"

namespace ifsdrift::terminal {
namespace {

// Alternate screen (saving the cursor), cursor hidden, autowrap off, default
// colours, screen cleared.
constexpr std::string_view take_sequence = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
// Default colours, autowrap on, cursor shown, main screen (restoring the cursor).
constexpr std::string_view give_back_sequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void write_quietly(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more can be done for a terminal that is gone
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string terminal_session::open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return "the terminal display needs a terminal on standard input and standard output";
    }
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return std::string("cannot read the terminal settings: ") + std::strerror(errno);
    opened_ = true;
    return {};
}

void terminal_session::take() {
    if (!opened_ || taken_) return;
    termios raw = saved_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_cflag = (raw.c_cflag & ~(CSIZE | PARENB)) | CS8;
    // ISIG stays on for the suspend character alone: Ctrl-C and Ctrl-\ come as bytes.
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    arm_fault_restore(saved_, picture_removal_ + std::string(give_back_sequence));
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    taken_ = true;
    write_quietly(take_sequence);
}

void terminal_session::give_back() {
    if (!taken_) return;
    disarm_fault_restore();
    write_quietly(picture_removal_);
    write_quietly(give_back_sequence);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    taken_ = false;
}

void terminal_session::set_picture_removal(std::string_view bytes) {
    picture_removal_ = bytes;
    if (taken_) arm_fault_restore(saved_, picture_removal_ + std::string(give_back_sequence));
}

terminal_size terminal_session::size() const {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) return {};
    return {window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
}

bool terminal_session::write_some(std::string_view& bytes, bool& interrupted) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN) return false;
        interrupted = errno == EINTR;
        if (errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, 100);
        }
        return true;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    return true;
}

input_state terminal_session::read_waiting(std::vector<std::uint8_t>& bytes) {
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return input_state::open;
        if ((in.revents & POLLIN) == 0) return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) ? input_state::closed : input_state::open;
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return input_state::closed;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (static_cast<std::size_t>(n) < sizeof chunk) return input_state::open;
    }
}

void terminal_session::wait_for_input(std::chrono::milliseconds longest) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, static_cast<int>(longest.count()));
}

}  // namespace ifsdrift::terminal
