// A slow link between a terminal and a program: the program runs on a
// pseudo-terminal of its own, the size of this one; what it writes reaches
// this terminal at most BYTES_PER_SECOND, what is typed reaches it at once.
// SIGTERM, SIGINT and SIGHUP are passed on to the program. Ends with the
// program's exit status (128 + N for a signal).
// Usage: rate_limited_relay BYTES_PER_SECOND PROGRAM [ARGUMENT...]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t passed_on = 0;

void on_resize(int) { resized = 1; }
void on_signal(int number) { passed_on = number; }

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void copy_size(int from, int to) {
    winsize size{};
    if (ioctl(from, TIOCGWINSZ, &size) == 0) ioctl(to, TIOCSWINSZ, &size);
}

}  // namespace

int main(int argc, char** argv) {
    const long rate = argc >= 3 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (rate <= 0) {
        std::fprintf(stderr, "usage: rate_limited_relay BYTES_PER_SECOND PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    winsize size{};
    const bool sized = ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, sized ? &size : nullptr);
    if (child < 0) {
        std::perror("rate_limited_relay: forkpty");
        return 1;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("rate_limited_relay: exec");
        _exit(127);
    }
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    struct sigaction action{};
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = on_signal;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);

    // A bucket of at most 5 ms of bytes: the output comes evenly, in pieces
    // of about a network packet, as over a link.
    const double burst = std::max(1.0, static_cast<double>(rate) / 200);
    double allowance = 0;
    clock_type::time_point last = clock_type::now();
    bool input_open = true;
    for (;;) {
        if (passed_on != 0) {
            kill(child, passed_on);
            passed_on = 0;
        }
        if (resized) {
            resized = 0;
            copy_size(STDIN_FILENO, master);
        }
        const clock_type::time_point now = clock_type::now();
        allowance = std::min(burst, allowance + static_cast<double>(rate) * std::chrono::duration<double>(now - last).count());
        last = now;
        // Out of allowance, the program's side is left out of the poll, which
        // would report its hang-up and end the relay before the rest is passed on.
        pollfd fds[2] = {{allowance >= 1 ? master : -1, POLLIN, 0},
                         {STDIN_FILENO, static_cast<short>(input_open ? POLLIN : 0), 0}};
        const int wait_ms = allowance >= 1 ? -1 : 1 + static_cast<int>(1000 * (1 - allowance) / static_cast<double>(rate));
        if (poll(fds, 2, wait_ms) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char typed[4096];
            const ssize_t n = ::read(STDIN_FILENO, typed, sizeof typed);
            if (n > 0) write_all(master, typed, static_cast<std::size_t>(n));
            else input_open = false;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char output[65536];
            const auto budget = std::min(sizeof output, static_cast<std::size_t>(allowance));
            const ssize_t n = ::read(master, output, budget);
            if (n <= 0) break;  // the program has closed its side
            allowance -= static_cast<double>(n);
            if (!write_all(STDOUT_FILENO, output, static_cast<std::size_t>(n))) break;
        }
    }
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return 1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
