// ifsdrift --terminal on a pseudo-terminal that the test holds itself: sizes
// no emulator gives, memory limits, and a terminal that stops reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// This build's ifsdrift, unless compiled against another build's to compare.
#ifndef IFSDRIFT_PROGRAM
#define IFSDRIFT_PROGRAM IFSDRIFT_BINARY
#endif

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

struct pty_run {
    pid_t pid = -1;
    int master = -1;
};

// ifsdrift --terminal on a new pty of columns x rows cells, its address
// space limited to address_space_bytes where that is not 0.
pty_run start_on_pty(unsigned short columns, unsigned short rows, rlim_t address_space_bytes) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    pty_run run;
    run.pid = forkpty(&run.master, nullptr, nullptr, &size);
    if (run.pid == 0) {
        if (address_space_bytes != 0) {
            const rlimit limit{address_space_bytes, address_space_bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        setenv("IFSDRIFT_TEST_CLOCK", "4242", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(IFSDRIFT_PROGRAM, IFSDRIFT_PROGRAM, "--terminal", "--colors", "truecolor", static_cast<char*>(nullptr));
        _exit(127);
    }
    return run;
}

// Waits up to longest for the child; its wait status, or -1 (and it is killed).
int wait_for(pid_t pid, std::chrono::milliseconds longest) {
    const auto give_up = steady::now() + longest;
    int status = 0;
    while (steady::now() < give_up) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Reads the master on its own thread until the pty closes, keeping the last
// bytes and counting all.
class pty_reader {
public:
    explicit pty_reader(int master) : thread_([this, master] { read_all(master); }) {}
    ~pty_reader() {
        stop_ = true;
        thread_.join();
    }
    std::size_t bytes() const { return bytes_; }

private:
    void read_all(int master) {
        char chunk[1 << 16];
        while (!stop_) {
            pollfd in{master, POLLIN, 0};
            if (poll(&in, 1, 50) <= 0) continue;
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) return;  // EIO: the program has gone
            bytes_ += static_cast<std::size_t>(n);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> bytes_{0};
    std::thread thread_;
};

// The most memory the process has held resident (VmHWM), in bytes; 0 when
// it cannot be read.
std::size_t peak_resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
    }
    return 0;
}

// A terminal of 30000 x 3000 cells holds 90 million, but the picture is at
// most 640 x 480 pixels: the program needs no more memory than in a small
// one, and quits on a key as it does there.
TEST(terminal_pty, a_huge_terminal_needs_no_more_memory_than_the_picture) {
    constexpr unsigned short columns = 30000, rows = 3000;
    constexpr std::size_t most_bytes = std::size_t(256) << 20;  // an 80 x 24 run takes about 30 MB
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than any limit allows;
    // the resident peak below still tells.
    constexpr rlim_t limit = 0;
#else
    constexpr rlim_t limit = most_bytes;  // a store a cell would meet it at once
#endif
    const pty_run run = start_on_pty(columns, rows, limit);
    ASSERT_GT(run.pid, 0);
    int status = -1;
    {
        pty_reader reader(run.master);
        // The first frame is the border of every cell: a byte a cell at least.
        const auto give_up = steady::now() + 60s;
        while (reader.bytes() < std::size_t(columns) * rows && steady::now() < give_up &&
               waitpid(run.pid, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_GE(reader.bytes(), std::size_t(columns) * rows);
        const std::size_t peak = peak_resident_bytes(run.pid);
        EXPECT_GT(peak, 0u) << "no VmHWM for the program";
        EXPECT_LT(peak, most_bytes);
        ASSERT_EQ(write(run.master, "x", 1), 1);
        status = wait_for(run.pid, 60s);
    }
    close(run.master);
    ASSERT_NE(status, -1) << "still running a minute after x";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// The largest terminal a pty describes: its first frame of cells, some 4 GB,
// takes a minute or more to go out. A key typed while it goes still ends the
// run at once, with the terminal given back.
TEST(terminal_pty, a_key_ends_the_run_while_a_huge_first_frame_goes_out) {
    constexpr unsigned short side = 65535;
    const pty_run run = start_on_pty(side, side, 0);
    ASSERT_GT(run.pid, 0);
    int status = -1;
    {
        pty_reader reader(run.master);
        // Well into the frame's pieces (after the query, unanswered, and the
        // first piece written at once).
        constexpr std::size_t into_the_frame = std::size_t(16) << 20;
        const auto give_up = steady::now() + 60s;
        while (reader.bytes() < into_the_frame && steady::now() < give_up && waitpid(run.pid, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(reader.bytes(), into_the_frame) << "the frame did not begin";
        ASSERT_EQ(write(run.master, "x", 1), 1);
        // Far less than the frame takes, far more than a key needs.
        status = wait_for(run.pid, 15s);
        termios after{};
        tcgetattr(run.master, &after);
        EXPECT_TRUE((after.c_lflag & ICANON) && (after.c_lflag & ECHO)) << "raw mode left behind";
    }
    close(run.master);
    ASSERT_NE(status, -1) << "still running 15 s after x";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// Output nobody reads fills the pty: SIGTERM and SIGINT still end the run at
// once, by that signal, and the terminal's settings come back.
TEST(terminal_pty, a_terminal_that_reads_nothing_does_not_hold_a_stop_signal) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const pty_run run = start_on_pty(1000, 300, 0);  // a frame far beyond what the pty holds
        ASSERT_GT(run.pid, 0);
        std::this_thread::sleep_for(1500ms);  // long enough to fill the pty and stall in a write
        kill(run.pid, signal_number);
        const auto sent = steady::now();
        const int status = wait_for(run.pid, 10s);
        const auto took = steady::now() - sent;
        EXPECT_NE(status, -1) << "still running 10 s after the signal";
        // Half a second waiting for the terminal to read the way back, and a
        // little more to drop what it never read and write it again.
        EXPECT_LT(took, 2500ms);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "wait status " << status;
        termios after{};
        tcgetattr(run.master, &after);
        EXPECT_TRUE((after.c_lflag & ICANON) && (after.c_lflag & ECHO)) << "raw mode left behind";
        // What the terminal reads when it reads again ends with the way back.
        std::string shown;
        char chunk[4096];
        for (;;) {
            pollfd in{run.master, POLLIN, 0};
            if (poll(&in, 1, 200) <= 0) break;
            const ssize_t n = read(run.master, chunk, sizeof chunk);
            if (n <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(shown.ends_with("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l")) << shown.size() << " bytes read";
        close(run.master);
    }
}

}  // namespace
