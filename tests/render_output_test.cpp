// What ifsdrift-render leaves behind when it cannot finish: nothing partial
// under a final name, a message saying what failed, and its exit status.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "render_process.hpp"

namespace {

using render_test::process_result;
using render_test::run_render;
using render_test::scratch_directory;
namespace fs = std::filesystem;

// Names in dir that are not complete PNG frames: temporary files left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename();
        if (entry.is_directory() || (name.rfind("frame-", 0) == 0 && name.size() == 16 && name.ends_with(".png"))) continue;
        names.push_back(name);
    }
    return names;
}

TEST(render_output, unwritable_places_fail_before_the_run_and_leave_nothing) {
    scratch_directory dir;
    const std::string regular = dir / "regular";
    { std::ofstream(regular) << "not a directory"; }
    fs::create_directory(dir / "a-directory");
    struct failure_case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const failure_case cases[] = {
        {{"--gif", regular + "/run.gif"}, "cannot write " + regular + "/run.gif: Not a directory"},
        {{"--gif", dir / "missing/run.gif"}, "No such file or directory"},
        {{"--gif", dir / "a-directory"}, "Is a directory"},
        {{"--png", regular + "/frames"}, "cannot write to " + regular + "/frames"},
    };
    for (const failure_case& c : cases) {
        std::vector<std::string> arguments = {"--seed", "1", "--frames", "5"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const process_result run = run_render(arguments);
        EXPECT_EQ(run.status, 1) << c.arguments.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(render_test::read_file(regular), "not a directory");
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>({"regular"}));
    EXPECT_TRUE(fs::is_empty(dir / "a-directory"));
}

// A disk that fills up: a small tmpfs, which needs the right to mount.
TEST(render_output, a_full_disk_leaves_no_partial_file) {
    scratch_directory dir;
    const std::string disk = dir / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const process_result gif = run_render({"--seed", "7", "--frames", "400", "--gif", disk + "/run.gif"});
    const process_result png = run_render({"--seed", "7", "--frames", "400", "--png", disk + "/frames"});
    const std::vector<std::string> left = leftovers(disk);
    std::size_t frames = 0;
    for (const auto& entry : fs::directory_iterator(disk + "/frames")) frames += entry.is_regular_file();
    ::umount(disk.c_str());

    EXPECT_EQ(gif.status, 1);
    EXPECT_NE(gif.err.find("cannot write " + disk + "/run.gif: No space left on device"), std::string::npos) << gif.err;
    EXPECT_EQ(png.status, 1);
    EXPECT_NE(png.err.find("No space left on device"), std::string::npos) << png.err;
    EXPECT_TRUE(left.empty()) << left.front();  // no GIF at all, no partial PNG
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 400u);
}

// The same without the right to mount: a limit on file sizes makes writes
// past 64 KiB fail (with SIGXFSZ ignored, as a plain write error).
void limit_file_size() {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(render_output, a_write_that_fails_midway_leaves_no_partial_gif) {
    scratch_directory dir;
    const process_result run = run_render({"--seed", "7", "--frames", "400", "--gif", dir / "run.gif"}, limit_file_size);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + dir / "run.gif" + ": File too large"), std::string::npos) << run.err;
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir / "run.gif"));
}

TEST(render_output, sigint_stops_the_run_with_130_and_no_gif) {
    scratch_directory dir;
    const std::string out = dir / "out", err = dir / "err";
    // No --frames: the run goes on until the signal.
    const pid_t pid = render_test::start_render({"--seed", "7", "--gif", dir / "run.gif", "--png", dir / "frames"}, out, err);
    ASSERT_GT(pid, 0);
    // Until frames are being written, so that the signal comes mid-run.
    for (int i = 0; i < 500 && !(fs::exists(dir / "frames") && !fs::is_empty(dir / "frames")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
    const process_result run = render_test::wait_render(pid, out, err, 20);
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.killed_by, SIGINT) << "ends by the signal once the files are removed";
    EXPECT_NE(run.err.find("stopped by SIGINT"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "run.gif"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A trace reader that stops reading: the run ends by SIGPIPE, as any
// filter's, and takes its temporary GIF with it first.
TEST(render_output, a_closed_trace_pipe_leaves_no_partial_gif) {
    scratch_directory dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string gif = dir / "run.gif";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        std::string program = IFSDRIFT_RENDER;
        std::vector<std::string> words = {program, "--seed", "3", "--trace", "--gif", gif};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    char line[64];
    ASSERT_GT(::read(ends[0], line, sizeof line), 0);  // it is running
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << render_test::status_of(status);
    EXPECT_FALSE(fs::exists(gif));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(render_output, bad_new_arguments_exit_2_naming_them) {
    struct usage_case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const usage_case cases[] = {
        {{"--gif"}, "'--gif' needs a value"},
        {{"--gif="}, "--gif: the file name is empty"},
        {{"--fps", "0"}, "--fps: 0 is outside 1 ... 1000"},
        {{"--fps", "1001"}, "--fps: 1001"},
        {{"--fps", "fast"}, "--fps: 'fast' is not a number"},
        {{"--every", "0"}, "--every: 0"},
        {{"--every", "2x"}, "--every: '2x'"},
        {{"--skip", "-1"}, "--skip: -1"},
        {{"--skip", "10", "--frames", "10", "--png", "x"}, "--skip: 10"},
        {{"--jobs", "0"}, "--jobs: 0"},
        {{"--jobs", "99999999999999999999"}, "--jobs: '99999999999999999999' is not a number"},
        {{"--quiet=yes"}, "'--quiet' takes no value"},
    };
    for (const usage_case& c : cases) {
        const process_result run = run_render(c.arguments);
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(render_output, help_lists_every_option_with_its_default) {
    const process_result run = run_render({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--seed", "--frames", "--keys", "--trace", "--png", "--gif", "--fps", "--every", "--skip",
                               "--jobs", "--quiet", "--help"}) {
        EXPECT_NE(run.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    for (const char* default_text : {"default: 50", "default: 1", "default: 0", "one for each\n                 processor"}) {
        EXPECT_NE(run.out.find(default_text), std::string::npos) << default_text;
    }
}

// Progress goes to standard error only when it is a terminal.
std::string stderr_on_a_terminal(std::vector<std::string> arguments) {
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);  // only standard error stays on the terminal
        std::vector<std::string> words = {IFSDRIFT_RENDER};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return seen;
}

TEST(render_output, progress_only_on_a_terminal_and_not_when_quiet) {
    scratch_directory dir;
    const std::vector<std::string> run = {"--seed", "4", "--frames", "30", "--gif", dir / "run.gif"};
    const std::string shown = stderr_on_a_terminal(run);
    EXPECT_NE(shown.find("frame 30 of 30"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
    std::vector<std::string> quiet = run;
    quiet.push_back("--quiet");
    EXPECT_EQ(stderr_on_a_terminal(quiet), "");
    const process_result piped = run_render(run);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
