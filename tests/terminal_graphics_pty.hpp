// ifsdrift --terminal on a pseudo-terminal that this test plays the terminal
// of: it reads what the program writes, answers its queries as a terminal
// of the test's choosing would (or not at all), and types keys.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::test {

class fake_terminal {
public:
    using clock = std::chrono::steady_clock;

    fake_terminal(const std::string& binary, const std::vector<std::string>& arguments, int columns, int rows,
                  int pixel_width, int pixel_height, const std::map<std::string, std::string>& environment = {}) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(pixel_width);
        size.ws_ypixel = static_cast<unsigned short>(pixel_height);
        started_ = clock::now();
        // The size is given here so that it is in place before the program first asks for it. In
        // the parent a failed fork leaves -1, which started() reports.
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            // Left over from whoever runs the tests, these could change the outcome. They go
            // before the loop below, so that a case can still set TMUX or STY itself.
            for (const char* name : {"COLORTERM", "TMUX", "STY"}) ::unsetenv(name);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            // _exit, because the child is a copy of the test process and must not run its exit
            // handlers or flush its buffers. A binary that cannot be run shows up as exit status
            // 127.
            _exit(127);
        }
    }
    ~fake_terminal() {
        // kill with -1 would signal every process it may, and a reaped pid may already belong to
        // another process, hence both checks.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Reads what comes until condition holds (true) or the time is up.
    bool read_until(const std::function<bool(const std::string&)>& condition,
                    std::chrono::milliseconds longest = std::chrono::seconds(20)) {
        const clock::time_point give_up = clock::now() + longest;
        // The condition gets the whole output and is tried before the first read, so text that
        // came earlier satisfies it at once.
        while (!condition(output_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now());
            // A failed read ends the wait early, as when the program has closed its side.
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return condition(output_);
        }
        return true;
    }
    bool read_until_text(std::string_view text, std::chrono::milliseconds longest = std::chrono::seconds(20)) {
        return read_until([&](const std::string& out) { return out.find(text) != std::string::npos; }, longest);
    }
    // When the text first came, counted from the start; none if never.
    std::optional<clock::duration> when_seen(std::string_view text) const {
        const std::size_t at = output_.find(text);
        if (at == std::string::npos) return std::nullopt;
        // The first read that ends beyond the text's first byte brought it: with reads ending at
        // 80 and 150, text at 100 gets the second one's time.
        for (const auto& [end, when] : arrivals_) {
            if (end > at) return when - started_;
        }
        return std::nullopt;
    }

    // Reads for this long, no faster than bytes_per_second, as over a slow link.
    void read_slowly(long bytes_per_second, std::chrono::milliseconds longest) {
        const clock::time_point start = clock::now();
        const std::size_t before = output_.size();
        for (clock::time_point now = start; now - start < longest; now = clock::now()) {
            const double allowed = static_cast<double>(bytes_per_second) * std::chrono::duration<double>(now - start).count();
            const auto budget = static_cast<long>(allowed) - static_cast<long>(output_.size() - before);
            if (budget <= 0) {
                usleep(1000);
                continue;
            }
            read_some(1, static_cast<std::size_t>(std::min(budget, 4096L)));
        }
    }

    // As a window resized: the new size, and SIGWINCH to the program.
    void resize(int columns, int rows, int pixel_width, int pixel_height) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(pixel_width);
        size.ws_ypixel = static_cast<unsigned short>(pixel_height);
        // Setting a changed size on the master makes the kernel send SIGWINCH to the foreground
        // process group, so no kill is needed.
        ioctl(master_, TIOCSWINSZ, &size);
    }

    void type(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The exit status (or 128 + the signal), reading meanwhile; -1 if it
    // does not end in time.
    int wait_for_exit(std::chrono::milliseconds longest = std::chrono::seconds(20)) {
        const clock::time_point give_up = clock::now() + longest;
        while (!status_ && clock::now() < give_up) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
                break;
            }
            // Keeps the pty drained, since a program blocked on a full one could never exit, and
            // paces the loop.
            read_some(20);
        }
        // What the program wrote last may still be unread when it has been reaped; tests look for
        // the closing sequences in it.
        while (read_some(50)) {
        }
        return status_.value_or(-1);
    }
    bool running() {
        int status = 0;
        // waitpid gives 0 while the child lives, and status_ is then still empty, so this returns
        // true.
        if (status_ || waitpid(pid_, &status, WNOHANG) != pid_) return !status_;
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        return false;
    }

private:
    bool read_some(int wait_ms, std::size_t most = 65536) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, std::min(most, sizeof buffer));
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        arrivals_.emplace_back(output_.size(), clock::now());
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    clock::time_point started_;
    std::string output_;
    std::vector<std::pair<std::size_t, clock::time_point>> arrivals_;  // output's size after each read, and when
    std::optional<int> status_;
};

// What the program writes that tells what it asked and drew. The query ends
// with the device attributes, CSI c; the kitty picture is either of the two
// images sent in turn.
inline constexpr std::string_view query_end = "\x1b[c";
inline constexpr std::string_view half_block = "\xE2\x96\x80";
inline constexpr std::string_view kitty_image = "\x1b_Ga=t,i=271";
inline constexpr std::string_view sixel_image = "\x1bPq";

inline const std::string plain_replies = "\x1b[?62;c";

// The device attributes at the end of a terminal's replies.
inline std::string device_attributes_of(const std::string& replies) {
    const std::size_t at = replies.rfind("\x1b[?");
    return at == std::string::npos ? plain_replies : replies.substr(at);
}

// Plays the terminal's part of the start-up queries, the query seen: the
// replies, and where a second round is asked (of what the first left open),
// what the terminal said again: its device attributes, the rest unknown, or
// second's replies.
inline void answer_queries(fake_terminal& terminal, const std::string& replies, const std::string& second = {}) {
    const std::size_t from = terminal.output().size();
    terminal.type(replies);
    terminal.read_until([&](const std::string& out) {
        for (std::string_view seen : {query_end, half_block, kitty_image, sixel_image}) {
            if (out.find(seen, from) != std::string::npos) return true;
        }
        return false;
    }, std::chrono::seconds(3));
    if (terminal.output().find(query_end, from) == std::string::npos) return;
    terminal.type(second.empty() ? device_attributes_of(replies) : second);
}

}  // namespace ifsdrift::test
