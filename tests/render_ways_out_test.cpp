// Every way out of ifsdrift-render, through the real command: its exit
// status, what it leaves on standard output and standard error, and that no
// file is left half written.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "animation/program_main.hpp"
#include "fatal_signals.hpp"
#include "machine/machine.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ended {
    int status = -1;        // the exit status, when it exited
    int killed_by = 0;      // the signal, when one killed it
    std::string out, err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class render_ways_out : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ifsdrift-ways-out-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the renderer with standard output to out_path (a file in the
    // test's folder unless given; closed_output: none) or to out_fd, and the
    // extra environment entries.
    pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                std::string out_path = {}, int out_fd = -1) {
        out_path_ = out_path.empty() ? (dir_ / "stdout").string() : out_path;
        std::vector<std::string> argv_text = {IFSDRIFT_RENDER};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = environment;
        for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (out_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
        } else if (out_path_ == closed_output) {
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const std::string err_path = (dir_ / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << "cannot start " << argv[0];
        return pid;
    }

    ended finish(pid_t pid) {
        ended result;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return result;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.killed_by = WTERMSIG(status);
        if (out_path_.rfind("/dev/", 0) != 0 && out_path_ != closed_output && fs::exists(out_path_)) result.out = read_file(out_path_);
        result.err = read_file(dir_ / "stderr");
        return result;
    }

    ended run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
              std::string out_path = {}) {
        return finish(start(arguments, environment, std::move(out_path)));
    }

    // Starts a run that goes on far longer than the test and waits until it
    // has traced frame 3 (the frames' PNGs wait, hidden, for the run's end).
    pid_t start_endless_run(const fs::path& frames) {
        const pid_t pid = start({"--seed", "3", "--frames", "1000000000", "--trace", "--png", frames.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!got_going() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pid;
    }
    // A run that never got going is ended, not left to run on for ever.
    void stop_and_fail(pid_t pid) {
        ::kill(pid, SIGKILL);
        finish(pid);
        FAIL() << "the renderer did not get going";
    }
    bool got_going() const {
        const std::string out = read_file(out_path_);
        return std::count(out.begin(), out.end(), '\n') >= 3;
    }

    static constexpr const char* closed_output = "(closed)";
    fs::path dir_;
    std::string out_path_;
};

// The trace holds frames 1 ... n, each a whole line.
void expect_whole_trace(const std::string& out, std::int64_t frames) {
    std::istringstream lines(out);
    std::string line;
    std::int64_t n = 0;
    while (std::getline(lines, line)) {
        ++n;
        ASSERT_EQ(line.rfind("{\"frame\":" + std::to_string(n) + ",", 0), 0u) << "line " << n << ": " << line;
        ASSERT_EQ(line.back(), '}') << "line " << n << " is cut short";
    }
    EXPECT_EQ(n, frames);
    if (!out.empty()) {
        EXPECT_EQ(out.back(), '\n');
    }
}

std::int64_t count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(render_ways_out, the_program_ends_and_the_run_ends_with_it) {
    struct row {
        const char* name;
        std::vector<std::string> arguments;
        std::int64_t frames;
    };
    const row rows[] = {
        {"frames done", {"--seed", "1", "--frames", "12", "--trace"}, 12},
        {"a key that is not a command", {"--seed", "1", "--keys", "5:x", "--trace"}, 5},
        {"esc", {"--seed", "1", "--keys", "3:esc", "--trace"}, 3},
        {"a function key: its 0 ends it", {"--seed", "1", "--keys", "2:f1", "--trace"}, 2},
        {"quit key queued behind commands", {"--seed", "2", "--keys", "4:q,4:2,4:space", "--trace"}, 6},
        {"a scripted Ctrl-C: DOS ends the program at the poll", {"--seed", "1", "--keys", "3:ctrl-c", "--trace"}, 3},
        {"Ctrl-C as a raw keystroke, behind a command", {"--seed", "2", "--keys", "4:q,4:raw:03:00", "--trace"}, 5},
        {"Alt+key: its 0 ends it", {"--seed", "1", "--keys", "2:alt-x", "--trace"}, 2},
        {"the frame limit comes first", {"--seed", "1", "--frames", "3", "--keys", "5:x", "--trace"}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const ended e = run(r.arguments);
        EXPECT_EQ(e.killed_by, 0);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        expect_whole_trace(e.out, r.frames);
    }
}

TEST_F(render_ways_out, a_usage_error_gives_status_2_and_names_the_argument) {
    struct row {
        std::vector<std::string> arguments;
        const char* named;
    };
    const row rows[] = {
        {{"--frames", "0"}, "--frames"},
        {{"--seed", "65536"}, "--seed"},
        {{"--keys", "0:q"}, "--keys"},
        {{"--trace=yes"}, "--trace"},
        {{"--frames"}, "--frames"},
        {{"stray"}, "stray"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.named);
        const ended e = run(r.arguments);
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.out, "");
        EXPECT_NE(e.err.find(r.named), std::string::npos) << e.err;
    }
}

TEST_F(render_ways_out, an_allocation_failure_gives_the_message_and_status_1) {
    struct row {
        const char* failing;
        const char* message;
    };
    const row rows[] = {
        {"0", ifsdrift::video_buffer_message},
        {"1", ifsdrift::video_buffer_message},
        {"2", ifsdrift::video_buffer_message},
        {"0,2", ifsdrift::video_buffer_message},
        {"3", ifsdrift::rand_table_message},
    };
    // With files to write too: the message alone, and no file.
    const std::vector<std::vector<std::string>> outputs = {
        {"--trace"},
        {"--gif", (dir_ / "run.gif").string()},
        {"--png", (dir_ / "frames").string(), "--frame-png", (dir_ / "still.png").string()},
        {"--gif", "-"},
    };
    for (const row& r : rows) {
        for (const std::vector<std::string>& output : outputs) {
            SCOPED_TRACE(std::string(r.failing) + " " + output.front());
            std::vector<std::string> arguments = {"--seed", "1", "--frames", "5"};
            arguments.insert(arguments.end(), output.begin(), output.end());
            const ended e = run(arguments, {std::string("IFSDRIFT_TEST_FAIL_ALLOCATION=") + r.failing});
            EXPECT_EQ(e.status, 1);
            EXPECT_EQ(e.out, r.message);  // no frame drawn, and no line end after the message
            EXPECT_EQ(e.err, "");
            EXPECT_FALSE(fs::exists(dir_ / "run.gif"));
            EXPECT_FALSE(fs::exists(dir_ / "still.png"));
        }
    }
    // A failure the program never meets changes nothing.
    const ended later = run({"--seed", "1", "--frames", "2", "--trace"}, {"IFSDRIFT_TEST_FAIL_ALLOCATION=4"});
    EXPECT_EQ(later.status, 0);
    expect_whole_trace(later.out, 2);
}

// The same failures on the machine itself: text mode is back before the
// message, and nothing the program allocated is still held.
TEST(program_allocation_failure, restores_text_mode_and_releases_what_it_allocated) {
    for (int failing = 0; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        ifsdrift::pc::machine pc;
        pc.memory.fail_allocation(failing);
        struct observer final : ifsdrift::frame_observer {
            void frame_shown(int, const std::array<ifsdrift::affine_map, 3>&) override { ++frames; }
            int frames = 0;
        } frames;
        std::size_t held_at_end = 0;
        const ifsdrift::pc::run_result result = pc.run([&](ifsdrift::pc::machine& m) {
            const int status = ifsdrift::program_main(m, &frames);
            held_at_end = m.memory.blocks_held();
            return status;
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(result.ended_by_break);
        EXPECT_EQ(frames.frames, 0);
        EXPECT_EQ(pc.vga.current_mode(), ifsdrift::pc::mode_text_80x25);
        EXPECT_EQ(held_at_end, 0u) << "blocks still held when the program returned";
        EXPECT_EQ(pc.output.text(), failing < 3 ? ifsdrift::video_buffer_message : ifsdrift::rand_table_message);
    }
}

TEST_F(render_ways_out, a_write_failure_gives_status_1_and_leaves_no_partial_file) {
    // A trace that fits in the stream's buffer fails only as it is flushed
    // at the end; a longer one on its way.
    for (const char* frames : {"20", "2000"}) {
        SCOPED_TRACE(std::string("standard output full, frames ") + frames);
        const ended e = run({"--seed", "1", "--frames", frames, "--trace"}, {}, "/dev/full");
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "ifsdrift-render: cannot write the trace: No space left on device\n");
    }
    {
        SCOPED_TRACE("--png names a file");
        std::ofstream(dir_ / "a-file") << "x";
        const ended e = run({"--seed", "1", "--frames", "2", "--png", (dir_ / "a-file").string()});
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find("a-file"), std::string::npos) << e.err;
    }
    {
        SCOPED_TRACE("a frame's file cannot take its name");
        const fs::path frames = dir_ / "frames";
        fs::create_directories(frames / "frame-000002.png");  // a folder where the second frame goes
        const ended e = run({"--seed", "1", "--frames", "4", "--trace", "--png", frames.string()});
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(e.err.find("frame-000002.png"), std::string::npos) << e.err;
        // A failed run leaves no frame, and nothing half written.
        for (const fs::directory_entry& entry : fs::directory_iterator(frames)) {
            EXPECT_EQ(entry.path().filename(), "frame-000002.png") << "left behind: " << entry.path();
        }
        // The trace of the frames drawn, flushed; encoding runs behind the
        // program, so it may go on a frame or two past the one that failed.
        EXPECT_GE(count_lines(e.out), 1);
        EXPECT_LE(count_lines(e.out), 4);
    }
}

// An output to standard output that the renderer was started without would
// go to nothing: a usage error, before anything runs. Files are still written.
TEST_F(render_ways_out, a_stream_output_with_standard_output_closed_is_a_usage_error) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--seed", "1", "--frames", "20", "--trace"}, 2, "ifsdrift-render: --trace: standard output is closed\n"},
        {{"--seed", "1", "--frames", "20", "--gif", "-"}, 2, "ifsdrift-render: --gif -: standard output is closed\n"},
        {{"--seed", "1", "--at", "3", "--frame-png", "-"}, 2, "ifsdrift-render: --frame-png -: standard output is closed\n"},
        {{"--seed", "1", "--frames", "3", "--gif", (dir_ / "a.gif").string()}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ended e = run(c.arguments, {}, closed_output);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.err, c.err);
    }
    EXPECT_TRUE(fs::exists(dir_ / "a.gif"));
}

// Whether a file is a whole PNG: it ends with the IEND chunk.
bool complete_png(const fs::path& path) {
    const std::string bytes = read_file(path);
    static const std::string iend("IEND\xAE\x42\x60\x82", 8);
    return bytes.rfind("\x89PNG", 0) == 0 && bytes.ends_with(iend);
}

class render_ways_out_signal : public render_ways_out, public ::testing::WithParamInterface<ifsdrift::test::fatal_signal> {};

// Every asynchronous signal that ends the process: the run ends after a
// whole frame, the pictures in hand are dropped and their temporary files
// removed, the message written; then the process ends by that signal.
TEST_P(render_ways_out_signal, ends_the_run_after_a_whole_frame_then_the_process_by_that_signal) {
    const ifsdrift::test::fatal_signal& s = GetParam();
    const fs::path frames = dir_ / "frames";
    const pid_t pid = start_endless_run(frames);
    if (!got_going()) stop_and_fail(pid);
    ::kill(pid, s.number);
    const ended e = finish(pid);
    EXPECT_EQ(e.killed_by, s.number);
    EXPECT_EQ(e.err, std::string("ifsdrift-render: stopped by ") + s.name + "\n");
    const std::int64_t traced = count_lines(e.out);
    EXPECT_GE(traced, 1);
    expect_whole_trace(e.out, traced);
    // A run ended by a signal is not known good: its pictures are dropped,
    // their hidden folder with them, and the folder it made for them.
    EXPECT_FALSE(fs::exists(frames));
}

INSTANTIATE_TEST_SUITE_P(all, render_ways_out_signal, ::testing::ValuesIn(ifsdrift::test::asynchronous_fatal_signals()),
                         ifsdrift::test::fatal_signal_test_name);

// A fault ends the process at once, by that signal: no picture stands half
// written under its final name; the hidden folder of those in hand may stay.
TEST_F(render_ways_out, a_fault_ends_it_at_once_and_leaves_no_partial_picture_under_its_name) {
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        const fs::path frames = dir_ / ("frames-" + std::to_string(signal_number));
        const pid_t pid = start_endless_run(frames);
        if (!got_going()) stop_and_fail(pid);
        ::kill(pid, signal_number);
        const ended e = finish(pid);
        EXPECT_EQ(e.killed_by, signal_number);
        for (const fs::directory_entry& entry : fs::directory_iterator(frames)) {
            if (entry.path().filename().string().starts_with(".")) continue;
            EXPECT_TRUE(complete_png(entry.path())) << entry.path();
        }
    }
}

// The reader of the trace goes away (`ifsdrift-render --trace --png d | head -1`):
// the process ends by SIGPIPE, as any filter's, with or without files to
// write, and leaves none half written. With nothing else to write it says nothing.
TEST_F(render_ways_out, a_reader_that_goes_away_ends_it_by_sigpipe_and_leaves_no_partial_file) {
    const std::string gif = (dir_ / "run.gif").string();
    const struct {
        const char* name;
        std::vector<std::string> outputs;
        std::string message;
    } rows[] = {
        {"the trace alone", {}, ""},
        {"--png", {"--png", (dir_ / "frames").string()}, "ifsdrift-render: stopped by SIGPIPE\n"},
        {"--gif", {"--gif", gif}, "ifsdrift-render: stopped by SIGPIPE; " + gif + " not written\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);  // the renderer holds no read end of its own
        std::vector<std::string> arguments = {"--seed", "5", "--frames", "1000000000", "--trace"};
        arguments.insert(arguments.end(), row.outputs.begin(), row.outputs.end());
        const pid_t pid = start(arguments, {}, (dir_ / "unused").string(), pipe_ends[1]);
        ::close(pipe_ends[1]);
        char first[64];
        EXPECT_GT(::read(pipe_ends[0], first, sizeof first), 0) << "it is running";
        ::close(pipe_ends[0]);
        const ended e = finish(pid);
        EXPECT_EQ(e.killed_by, SIGPIPE);
        EXPECT_EQ(e.err, row.message);
        EXPECT_FALSE(fs::exists(gif));
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_, ignored)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() || name == "stderr" || name == "unused") continue;
            EXPECT_EQ(entry.path().extension(), ".png") << "left behind: " << entry.path();
            EXPECT_TRUE(complete_png(entry.path())) << entry.path();
        }
    }
}

// Whether the signal is still waiting to be delivered to the process.
bool signal_pending(pid_t pid, int signal_number) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    const std::uint64_t bit = std::uint64_t{1} << (signal_number - 1);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
        }
    }
    return false;
}

// Stopped while blocked on a full pipe: the write must resume rather than
// fail, and the run end at the next frame with the whole trace delivered.
TEST_F(render_ways_out, a_stop_signal_during_a_blocked_write_still_ends_cleanly) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t pid = start({"--seed", "1", "--trace"}, {}, (dir_ / "unused").string(), pipe_ends[1]);
    ::close(pipe_ends[1]);
    // Nobody reads yet, so the renderer soon sleeps in a write to the full pipe.
    const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char state = 'R';
    while (state != 'S' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string stat = read_file(stat_path);
        const std::size_t after_name = stat.rfind(')');
        if (after_name != std::string::npos && after_name + 2 < stat.size()) state = stat[after_name + 2];
    }
    ASSERT_EQ(state, 'S') << "the renderer never blocked on the pipe";
    ::kill(pid, SIGINT);
    // Only once the handler has run does reading make room in the pipe;
    // before, the write could finish on the room alone.
    while (signal_pending(pid, SIGINT) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string out;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    const ended e = finish(pid);
    EXPECT_EQ(e.killed_by, SIGINT);
    EXPECT_EQ(e.err, "ifsdrift-render: stopped by SIGINT\n");
    const std::int64_t traced = count_lines(out);
    EXPECT_GE(traced, 1);
    expect_whole_trace(out, traced);
}

// Whether the child has ended (it stays to be waited for).
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A run blocked writing to a pipe or a FIFO that nobody reads (standard
// output with the trace or the GIF, the one PNG on the program's own thread,
// a FIFO as --gif) still ends on SIGTERM: by that signal, with the message,
// and with no temporary left.
TEST_F(render_ways_out, a_stop_signal_ends_a_write_that_nobody_reads) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // opens, never reads
    ASSERT_GE(fifo_reader, 0);
    const std::string gif = (dir_ / "x.gif").string();
    const std::string endless = "1000000000";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"the trace", {"--frames", endless, "--trace", "--gif", gif}, "stopped by SIGTERM; " + gif + " not written"},
        {"--gif -", {"--frames", endless, "--gif", "-"}, "stopped by SIGTERM"},
        {"--frame-png -", {"--at", "50", "--scale", "16", "--frame-png", "-", "--png", (dir_ / "frames").string()}, "stopped by SIGTERM"},
        {"--gif FIFO", {"--frames", endless, "--gif", fifo}, "stopped by SIGTERM; " + fifo + " not written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe_ends[2];
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
        ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);  // smaller than one PNG
        std::vector<std::string> arguments = {"--seed", "1"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const pid_t pid = start(arguments, {}, (dir_ / "unused").string(), pipe_ends[1]);
        ::close(pipe_ends[1]);
        // Until it sleeps with the pipe full: blocked in the write.
        const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int asleep = 0; asleep < 20 && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::string stat = read_file(stat_path);
            const std::size_t after_name = stat.rfind(')');
            const char state = after_name != std::string::npos && after_name + 2 < stat.size() ? stat[after_name + 2] : 'Z';
            if (state == 'Z') break;  // it ended: the check below says how
            asleep = state == 'S' ? asleep + 1 : 0;
        }
        ::kill(pid, SIGTERM);
        // Ended within a generous bound (the write gives up a second after
        // the signal), else killed, so that a renderer that ignores the
        // signal fails the test rather than stalling it.
        for (int waited_ms = 0; waited_ms < 30000 && !has_ended(pid); waited_ms += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!has_ended(pid)) ::kill(pid, SIGKILL);
        const ended e = finish(pid);
        ::close(pipe_ends[0]);
        EXPECT_EQ(e.killed_by, SIGTERM);
        EXPECT_EQ(e.err, "ifsdrift-render: " + c.message + "\n");
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name == "stderr" || name == "unused" || name == "fifo" || name == "frames") continue;
            ADD_FAILURE() << "left behind: " << entry.path();
        }
    }
    ::close(fifo_reader);
}

}  // namespace
