#include "hosts/terminal/terminal_session.hpp"

#include <fcntl.h>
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

// CAN first: cancels the escape sequence that dropped output may have cut.
constexpr std::string_view cancel = "\x18";

// How long a write waits for room before it asks whether to give up; how
// long taking and giving back wait for a terminal that reads nothing.
constexpr auto room_wait = std::chrono::milliseconds(100);
constexpr auto stalled_wait = std::chrono::milliseconds(500);

// The terminal on standard output, opened again: a description of our own,
// so that making it non-blocking leaves the shell's as it was.
int open_output() {
    const char* name = ttyname(STDOUT_FILENO);
    if (name == nullptr) return -1;
    return ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

std::string terminal_session::open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return "the terminal display needs a terminal on standard input and standard output";
    }
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return std::string("cannot read the terminal settings: ") + std::strerror(errno);
    out_ = open_output();
    if (out_ < 0) out_ = STDOUT_FILENO;  // no name to open it by: it blocks, as it is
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
    arm_fault_restore(saved_, picture_removal_ + std::string(give_back_sequence), out_);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    taken_ = true;
    write_within(take_sequence, stalled_wait);
}

void terminal_session::give_back() {
    if (!taken_) return;
    disarm_fault_restore();
    const std::string way_back = picture_removal_ + std::string(give_back_sequence);
    bool drained = write_within(way_back, stalled_wait);
    if (!drained) {
        // A terminal that reads nothing: what it has not read is dropped, so
        // that the way back at least is there when it reads again.
        tcflush(out_, TCOFLUSH);
        drained = write_within(std::string(cancel) + way_back, stalled_wait);
    }
    // Waiting for the output to drain would wait for ever on a stalled terminal.
    tcsetattr(STDIN_FILENO, drained ? TCSADRAIN : TCSANOW, &saved_);
    taken_ = false;
}

terminal_session::~terminal_session() {
    give_back();
    if (out_ > STDERR_FILENO) ::close(out_);
}

void terminal_session::set_picture_removal(std::string_view bytes) {
    picture_removal_ = bytes;
    if (taken_) arm_fault_restore(saved_, picture_removal_ + std::string(give_back_sequence), out_);
}

terminal_size terminal_session::size() const {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) return {};
    return {window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
}

bool terminal_session::write_some(std::string_view& bytes) {
    const ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        return true;
    }
    if (errno == EINTR) return true;
    if (errno != EAGAIN) return false;
    // A signal ends the wait early, and the caller sees it.
    pollfd out{out_, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(room_wait.count()));
    return (out.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

bool terminal_session::write_now(std::string_view& bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(out_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool terminal_session::wait_for_room(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd out{out_, POLLOUT, 0};
    return poll(&out, 1, static_cast<int>(left.count())) >= 0 || errno != EINTR;
}

bool terminal_session::write_within(std::string_view bytes, std::chrono::milliseconds longest) {
    auto give_up = std::chrono::steady_clock::now() + longest;
    while (!bytes.empty()) {
        const std::size_t before = bytes.size();
        if (!write_some(bytes)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (bytes.size() < before) give_up = now + longest;  // it reads: wait on
        else if (now >= give_up) return false;
    }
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
