// ifsdrift --terminal as a person meets it: in a tmux pane of a fixed size,
// driven by keys that tmux types, read back with capture-pane.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/terminal/cell_reduction.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"
#include "fatal_signals.hpp"
#include "terminal_screen.hpp"

namespace ifsdrift::terminal {
namespace {

constexpr std::int64_t test_clock = 4242;
constexpr auto timeout = std::chrono::seconds(30);

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct command_result {
    int status = -1;
    std::string output;
};

command_result run_command(const std::string& command) {
    command_result result;
    std::FILE* pipe = popen(("{ " + command + "; } 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool poll_until(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The program's frames as the terminal host should draw them in a layout:
// the emulated PC run here with the same fixed clock, no keys.
std::vector<std::vector<test::rgb>> expected_frames(const picture_layout& layout, int count) {
    struct recorder final : pc::console_host {
        pc::machine* pc = nullptr;
        picture_layout layout;
        int count = 0;
        std::vector<std::vector<test::rgb>> frames;
        void console_poll() override {
            std::vector<std::uint8_t> screen(pc::screen_pixels);
            pc::scan_out_indices(pc->vga, std::span<std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels));
            const auto picture = reduce_screen(std::span<const std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels),
                                               layout.width, layout.height);
            const picture_band band = band_of(layout);
            std::vector<std::uint8_t> band_pixels(std::size_t(band.columns) * 2 * band.rows);
            compose_band(layout, picture, band_pixels);
            std::vector<std::uint8_t> grid(std::size_t(layout.columns) * 2 * layout.rows, border_colour);
            for (int y = 0; y < 2 * band.rows; ++y) {
                std::copy_n(band_pixels.begin() + std::ptrdiff_t(y) * band.columns, band.columns,
                            grid.begin() + std::ptrdiff_t(2 * band.first_row + y) * layout.columns + band.left);
            }
            std::vector<test::rgb> pixels;
            for (std::uint8_t colour : grid) {
                const auto c = colour == border_colour ? pc->vga.border_rgb() : pc->vga.index_rgb(colour);
                pixels.push_back({c[0], c[1], c[2]});
            }
            frames.push_back(std::move(pixels));
            if (static_cast<int>(frames.size()) >= count) pc->console.request_break();
        }
    };
    auto machine = std::make_unique<pc::machine>();
    machine->clock.fix(test_clock);
    recorder r;
    r.pc = machine.get();
    r.layout = layout;
    r.count = count;
    machine->console.attach(&r);
    machine->run([](pc::machine& pc) { return program_main(pc); });
    return r.frames;
}

// One tmux server on a private socket with one pane running ifsdrift, and
// after it the exit status and the terminal settings it left. The plain
// shell runs it under a parent that says how it ended (a shell's $? cannot
// tell an exit with 143 from SIGTERM), with no core files. With job
// control, an interactive shell in the pane runs it as a person would.
enum class shell_kind { plain, job_control };

// Runs its arguments, prints how the child ended as wait() tells it, and
// exits as a shell would report it (128 + N for a signal).
constexpr char end_reporter[] =
    "system {$ARGV[0]} @ARGV; my $w = $?; my $s = $w & 127;"
    " print \"ended: signal=$s core=\", ($w & 128 ? 1 : 0), \" status=\", $w >> 8, \"\\n\";"
    " exit($s ? 128 + $s : $w >> 8);";

// What the shell prints after the run; the marker is spelt apart in the
// command so that the echoed command line does not contain it.
constexpr char after_run[] = "echo \"exit=$?\"; stty -a; echo end-of\"\"-run";

class tmux_pane {
public:
    tmux_pane(int columns, int rows, const std::string& arguments, shell_kind shell = shell_kind::plain)
        : columns_(columns), rows_(rows), shell_(shell) {
        char pattern[] = "/tmp/ifsdrift-tmux-XXXXXX";
        directory_ = mkdtemp(pattern);
        const std::string program = quoted(IFSDRIFT_BINARY) + " " + arguments + " 2>" + quoted(directory_ + "/stderr");
        const std::string command = "IFSDRIFT_TEST_CLOCK=" + std::to_string(test_clock) + " LANG=C.UTF-8 " + program;
        const std::string size = "-x " + std::to_string(columns) + " -y " + std::to_string(rows) + " ";
        if (shell == shell_kind::plain) {
            const std::string script = "ulimit -c 0; IFSDRIFT_TEST_CLOCK=" + std::to_string(test_clock) +
                                       " LANG=C.UTF-8 perl -e " + quoted(end_reporter) + " " + program + "; " +
                                       after_run + "; exec sleep 3600";
            started_ = tmux("new-session -d " + size + quoted("sh -c " + quoted(script))).status == 0;
            return;
        }
        started_ = tmux("new-session -d " + size +
                        quoted("env HISTFILE=/dev/null PS1='ready> ' bash --norc --noprofile -i")).status == 0 &&
                   poll_until([&] { return capture(false).find("ready>") != std::string::npos; });
        title_at_start_ = format("#{pane_title}");
        if (started_) type_line(command);
    }
    ~tmux_pane() {
        tmux("kill-server");
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    bool started() const { return started_; }
    // With job control: the pane's title before the program ran.
    const std::string& title_at_start() const { return title_at_start_; }
    std::string socket() const { return directory_ + "/socket"; }
    command_result tmux(const std::string& arguments) const {
        return run_command("tmux -u -f /dev/null -S " + quoted(directory_ + "/socket") + " " + arguments);
    }
    std::string format(const std::string& text) const {
        std::string out = tmux("display-message -p " + quoted(text)).output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool alternate_screen() const { return format("#{alternate_on}") == "1"; }
    std::string capture(bool escapes) const { return tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")).output; }
    void keys(const std::string& names) const { tmux("send-keys " + names); }
    void type_line(const std::string& line) const {
        tmux("send-keys -l " + quoted(line));
        tmux("send-keys Enter");
    }

    test::terminal_screen screen() const {
        test::terminal_screen s(columns_, rows_);
        s.feed(capture(true));
        return s;
    }
    // The pane's own process is the shell; ifsdrift is its child, or the
    // child of the parent that reports how it ended.
    pid_t shell_pid() const { return static_cast<pid_t>(std::atoi(format("#{pane_pid}").c_str())); }
    pid_t program_pid() {
        if (program_ != 0) return program_;
        program_ = child_of(shell_pid());
        if (shell_ == shell_kind::plain) program_ = child_of(program_);
        return program_;
    }
    // How the parent saw the run end, after wait_for_exit: WTERMSIG and
    // whether a core was dumped, or the exit status; "" when not reported.
    static std::string reported_end(const std::string& after) {
        std::smatch m;
        return std::regex_search(after, m, std::regex("ended: signal=[0-9]+ core=[01] status=[0-9]+")) ? m.str() : "";
    }

    // Waits for the run to end; its exit status, or -1.
    int wait_for_exit(std::string& after) {
        if (shell_ == shell_kind::job_control) {
            // The shell reads the next line only once the program has gone.
            const pid_t program = program_pid();
            if (program <= 0 || !poll_until([&] { return kill(program, 0) != 0; })) return -1;
            type_line(after_run);
        }
        if (!poll_until([&] { return capture(false).find("end-of-run") != std::string::npos; })) return -1;
        after = capture(false);
        std::smatch m;
        if (!std::regex_search(after, m, std::regex("exit=([0-9]+)"))) return -1;
        return std::stoi(m[1]);
    }
    std::string program_stderr() const {
        std::ifstream in(directory_ + "/stderr");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

private:
    static pid_t child_of(pid_t parent) {
        pid_t child = 0;
        std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        children >> child;
        return child;
    }

    int columns_, rows_;
    shell_kind shell_;
    std::string directory_;
    std::string title_at_start_;
    bool started_ = false;
    pid_t program_ = 0;
};

// The terminal settings that `stty -a` printed after the run: the program
// must leave echo and canonical mode on, the main screen and the cursor.
void expect_terminal_restored(const tmux_pane& pane, const std::string& after) {
    EXPECT_FALSE(pane.alternate_screen());
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
    EXPECT_TRUE(std::regex_search(after, std::regex("(^|\\s)echo(\\s|$)"))) << after;
    EXPECT_TRUE(std::regex_search(after, std::regex("(^|\\s)icanon(\\s|$)"))) << after;
    EXPECT_TRUE(std::regex_search(after, std::regex("(^|\\s)isig(\\s|$)"))) << after;
    EXPECT_TRUE(std::regex_search(after, std::regex("intr = \\^C"))) << after;
}

bool lit(const test::terminal_screen& screen) {
    for (int y = 0; y < 2 * screen.rows(); ++y) {
        for (int x = 0; x < screen.columns(); ++x) {
            const test::rgb p = screen.pixel(x, y);
            if (p != test::rgb{0, 0, 0} && p != test::terminal_screen::unknown) return true;
        }
    }
    return false;
}

// Which of the frames a capture shows (1 for the first); 0 when none.
// Cells the capture leaves out are black.
int matching_frame(const std::string& capture, int columns, int rows, const std::vector<std::vector<test::rgb>>& frames) {
    test::terminal_screen s(columns, rows);
    s.feed(capture);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].size() != std::size_t(columns) * 2 * rows) continue;
        bool match = true;
        for (int y = 0; y < 2 * rows && match; ++y) {
            for (int x = 0; x < columns && match; ++x) {
                test::rgb p = s.pixel(x, y);
                if (p == test::terminal_screen::unknown) p = {0, 0, 0};
                match = p == frames[k][std::size_t(y) * columns + x];
            }
        }
        if (match) return static_cast<int>(k + 1);
    }
    return 0;
}

enum class until { first_still_capture, a_frame_matches };

// Which of the frames the pane shows, read from a capture that holds still
// (two captures alike, so that no frame is half written); with
// a_frame_matches, captures are taken until one matches or time is up.
int shown_frame(const tmux_pane& pane, const std::vector<std::vector<test::rgb>>& frames, until when,
                std::string* last_capture = nullptr) {
    std::string last;
    int frame = 0;
    poll_until([&] {
        const std::string now = pane.capture(true);
        const bool still = now == last;
        last = now;
        const int columns = std::atoi(pane.format("#{pane_width}").c_str());
        const int rows = std::atoi(pane.format("#{pane_height}").c_str());
        test::terminal_screen screen(columns, rows);
        screen.feed(now);
        if (!still || !lit(screen)) return false;
        frame = matching_frame(now, columns, rows, frames);
        return frame > 0 || when == until::first_still_capture;
    });
    if (last_capture) *last_capture = last;
    return frame;
}

constexpr int expected_frame_count = 400;

TEST(terminal_tmux, draws_the_program_frames_keeps_running_on_a_command_and_quits_on_x) {
    tmux_pane pane(120, 30, "--terminal --colors truecolor --fps 4 --stats");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    const auto frames = expected_frames(fit_picture(120, 30), expected_frame_count);
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen(); }));

    // Coloured cells where the frame has points: one of the program's own frames.
    std::string before;
    const int frame = shown_frame(pane, frames, until::a_frame_matches, &before);
    EXPECT_GT(frame, 0) << "the pane shows none of the first " << expected_frame_count << " frames:\n" << before;

    // A command key: the program goes on drawing, from the new weights.
    pane.keys("e");
    int changes = 0;
    std::string last = before;
    ASSERT_TRUE(poll_until([&] {
        const std::string now = pane.capture(true);
        if (now != last) ++changes;
        last = now;
        return changes >= 3;
    }));
    EXPECT_TRUE(pane.alternate_screen());
    EXPECT_EQ(shown_frame(pane, frames, until::first_still_capture), 0) << "the frames did not change with the new weights";

    pane.keys("x");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after;
    expect_terminal_restored(pane, after);
    EXPECT_NE(pane.program_stderr().find("frames drawn: "), std::string::npos) << pane.program_stderr();
}

// A run recorded in the terminal, keys typed as the frames come, replays
// headless to the same last screen.
TEST(terminal_tmux, a_recorded_run_replays_headless_to_the_same_last_screen) {
    char pattern[] = "/tmp/ifsdrift-tmux-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string record = std::string(pattern) + "/run.replay";
    tmux_pane pane(80, 24, "--terminal --colors truecolor --fps 30 --record " + quoted(record));
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen(); }));
    for (const char* key : {"e", "n", "3", "Up"}) {  // Up is not a command: it ends the run
        std::string last = pane.capture(true);
        int changes = 0;
        ASSERT_TRUE(poll_until([&] {
            const std::string now = pane.capture(true);
            changes += now != last;
            last = now;
            return changes >= 2;
        }));
        pane.keys(key);
    }
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after << pane.program_stderr();
    const std::string text = [&] {
        std::ifstream in(record);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    EXPECT_NE(text.find("\"seed\":" + std::to_string(test_clock % 65536) + ","), std::string::npos) << text;
    EXPECT_NE(text.find(":up\""), std::string::npos) << "the quit key is the last: " << text;
    const command_result replay = run_command(quoted(IFSDRIFT_RENDER) + " --replay " + quoted(record) + " --trace | tail -1");
    EXPECT_EQ(replay.status, 0);
    const std::size_t at = text.find("\"crc32\":\"");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(replay.output.find("\"crc32\":\"" + text.substr(at + 9, 8) + "\""), std::string::npos)
        << replay.output << " vs " << text;
    std::filesystem::remove_all(pattern);
}

// Ctrl-C typed in the terminal is kept in the record as the window keeps
// it, by its key's name.
TEST(terminal_tmux, ctrl_c_is_recorded_by_its_name) {
    char pattern[] = "/tmp/ifsdrift-tmux-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string record = std::string(pattern) + "/run.replay";
    tmux_pane pane(80, 24, "--terminal --record " + quoted(record));
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    pane.keys("C-c");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 130) << after << pane.program_stderr();
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(":ctrl-c\""), std::string::npos) << text.str();
    std::filesystem::remove_all(pattern);
}

struct ending_case {
    const char* name;
    const char* keys;  // as send-keys takes them
    int status;
};

class terminal_tmux_ending : public ::testing::TestWithParam<ending_case> {};

TEST_P(terminal_tmux_ending, ends_and_restores_the_terminal) {
    const ending_case& c = GetParam();
    tmux_pane pane(80, 24, "--terminal");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    pane.keys(c.keys);
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), c.status) << after;
    // Ctrl-C typed in raw mode is a key, not a signal: an exit with 130.
    EXPECT_EQ(tmux_pane::reported_end(after), "ended: signal=0 core=0 status=" + std::to_string(c.status)) << after;
    expect_terminal_restored(pane, after);
}

INSTANTIATE_TEST_SUITE_P(keys, terminal_tmux_ending,
                         ::testing::Values(ending_case{"letter", "Z", 0}, ending_case{"space", "Space", 0},
                                           ending_case{"cursor_key", "Up", 0}, ending_case{"function_key", "F5", 0},
                                           ending_case{"lone_escape", "Escape", 0}, ending_case{"ctrl_c", "C-c", 130},
                                           // Alt with a byte that starts a terminal's reply: a key
                                           // like any other, and so are the keys typed after it.
                                           ending_case{"alt_right_bracket", "M-]", 0},
                                           ending_case{"alt_right_bracket_then_ctrl_c", "M-] C-c", 0},
                                           ending_case{"alt_underscore_then_keys", "M-_ a b", 0},
                                           ending_case{"alt_caret", "M-^", 0}),
                         [](const ::testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

class terminal_tmux_signal : public ::testing::TestWithParam<test::fatal_signal> {};

// Every signal that ends the process: the terminal is given back (echo,
// line mode, the main screen, the cursor), then the process ends by that
// signal, as its parent sees (and a shell shows 128 + N). The asynchronous
// ones through the host's own restore at the next poll; the faults, sent
// here, through the fault handler's at once.
TEST_P(terminal_tmux_signal, restores_the_terminal_and_ends_by_that_signal) {
    const test::fatal_signal& c = GetParam();
    tmux_pane pane(80, 24, "--terminal");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    const pid_t program = pane.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, c.number), 0);
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 128 + c.number) << after;
    EXPECT_EQ(tmux_pane::reported_end(after), "ended: signal=" + std::to_string(c.number) + " core=0 status=0")
        << after;
    expect_terminal_restored(pane, after);
}

INSTANTIATE_TEST_SUITE_P(signals, terminal_tmux_signal, ::testing::ValuesIn(test::fatal_signals()),
                         test::fatal_signal_test_name);

// Replies a terminal sends to queries, written into the pane's input: none
// is a key, so the program keeps running, and a key after them still counts.
struct reply_case {
    const char* name;
    std::vector<std::string> pieces;  // written one after another, as a terminal may send a reply
};

std::string hex_bytes(const std::string& bytes) {
    std::string out;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

class terminal_tmux_reply : public ::testing::TestWithParam<reply_case> {};

TEST_P(terminal_tmux_reply, is_not_a_key) {
    const reply_case& c = GetParam();
    tmux_pane pane(80, 24, "--terminal");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    const pid_t program = pane.program_pid();
    ASSERT_GT(program, 0);
    // One tmux command each, in one go: the pieces come within the decoder's wait.
    std::string commands;
    for (const std::string& piece : c.pieces) commands += (commands.empty() ? "send-keys -H" : " \\; send-keys -H") + hex_bytes(piece);
    ASSERT_EQ(pane.tmux(commands).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(kill(program, 0), 0) << "the reply ended the program";
    EXPECT_TRUE(pane.alternate_screen());
    pane.keys("x");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after;
    expect_terminal_restored(pane, after);
}

INSTANTIATE_TEST_SUITE_P(
    replies, terminal_tmux_reply,
    ::testing::Values(reply_case{"osc_colour_by_st", {"\x1b]11;rgb:0000/0000/0000\x1b\\"}},
                      reply_case{"osc_colour_by_bel", {"\x1b]10;rgb:ffff/ffff/ffff\x07"}},
                      reply_case{"dcs_setting", {"\x1bP1$r0m\x1b\\"}},
                      reply_case{"dcs_terminfo", {"\x1bP1+r524742=382F382F38\x1b\\"}},
                      reply_case{"apc_graphics", {"\x1b_Gi=31;OK\x1b\\"}},
                      reply_case{"pm", {"\x1b^1234;e\x1b\\"}},
                      reply_case{"sos", {"\x1bX1234;e\x1b\\"}},
                      reply_case{"device_attributes", {"\x1b[?62;22c"}},
                      reply_case{"back_to_back", {"\x1b]11;rgb:0/0/0\x07\x1bP0$r\x1b\\\x1b_x\x1b\\"}},
                      reply_case{"osc_split_over_reads", {"\x1b]11;rgb:00", "00/0000/0000\x1b\\"}},
                      reply_case{"dcs_split_before_st", {"\x1bP1$r0m\x1b", "\\"}}),
    [](const ::testing::TestParamInfo<reply_case>& info) { return std::string(info.param.name); });

// tmux takes an APC string as the pane's title: nothing the program asks the
// terminal at start may be one, however the run ends.
struct untouched_case {
    const char* name;
    const char* keys;  // none: SIGTERM
};

class terminal_tmux_untouched : public ::testing::TestWithParam<untouched_case> {};

TEST_P(terminal_tmux_untouched, the_pane_keeps_its_title_and_contents) {
    const untouched_case& c = GetParam();
    tmux_pane pane(80, 24, "--terminal", shell_kind::job_control);
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_FALSE(pane.title_at_start().empty());
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    const std::string during = pane.format("#{pane_title}");
    // Known before the run is ended, which a key does at once: wait_for_exit
    // waits for this process to go.
    const pid_t program = pane.program_pid();
    ASSERT_GT(program, 0);
    if (c.keys != nullptr) {
        pane.keys(c.keys);
    } else {
        ASSERT_EQ(kill(program, SIGTERM), 0);
    }
    std::string after;
    EXPECT_GE(pane.wait_for_exit(after), 0) << after;
    EXPECT_EQ(during, pane.title_at_start());
    EXPECT_EQ(pane.format("#{pane_title}"), pane.title_at_start());
    // The main screen holds the shell's lines only: no query shown on it.
    EXPECT_EQ(after.find("Gi=31"), std::string::npos) << after;
    EXPECT_EQ(after.find("\x1b"), std::string::npos) << after;
    expect_terminal_restored(pane, after);
}

INSTANTIATE_TEST_SUITE_P(ways_out, terminal_tmux_untouched,
                         ::testing::Values(untouched_case{"quit_key", "x"}, untouched_case{"ctrl_c", "C-c"},
                                           untouched_case{"sigterm", nullptr}),
                         [](const ::testing::TestParamInfo<untouched_case>& info) { return std::string(info.param.name); });

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

TEST(terminal_tmux, ctrl_z_gives_the_terminal_back_and_fg_takes_it_again) {
    tmux_pane pane(80, 24, "--terminal", shell_kind::job_control);
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    const pid_t program = pane.program_pid();
    ASSERT_GT(program, 0);

    pane.keys("C-z");
    EXPECT_TRUE(poll_until([&] { return process_state(program) == 'T'; }));
    EXPECT_FALSE(pane.alternate_screen());
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1");
    EXPECT_TRUE(poll_until([&] { return pane.capture(false).find("Stopped") != std::string::npos; })) << pane.capture(false);

    pane.type_line("fg");
    EXPECT_TRUE(poll_until([&] { return pane.alternate_screen() && lit(pane.screen()); }));
    EXPECT_NE(process_state(program), 'T');

    pane.keys("x");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after;
    expect_terminal_restored(pane, after);
}

TEST(terminal_tmux, follows_a_resize) {
    tmux_pane pane(120, 30, "--terminal --colors truecolor --fps 4");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    ASSERT_TRUE(poll_until([&] { return pane.alternate_screen(); }));
    const auto wide = expected_frames(fit_picture(120, 30), expected_frame_count);
    EXPECT_GT(shown_frame(pane, wide, until::a_frame_matches), 0);

    pane.resize(70, 40);
    ASSERT_TRUE(poll_until([&] { return pane.format("#{pane_width}x#{pane_height}") == "70x40"; }));
    const auto tall = expected_frames(fit_picture(70, 40), expected_frame_count);
    std::string capture;
    EXPECT_GT(shown_frame(pane, tall, until::a_frame_matches, &capture), 0) << capture;

    pane.keys("x");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after;
}

// A tmux client attached from a terminal of our own, which reports its size in
// pixels as kitty or xterm would; tmux gives its panes cells of that shape.
class pixel_client {
public:
    pixel_client(const tmux_pane& pane, int columns, int rows, int pixel_width, int pixel_height) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(pixel_width);
        size.ws_ypixel = static_cast<unsigned short>(pixel_height);
        const std::string socket = pane.socket();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            execlp("tmux", "tmux", "-u", "-f", "/dev/null", "-S", socket.c_str(), "attach", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return;
        // What tmux draws for the client is read and dropped, so that it never blocks.
        reader_ = std::thread([this] {
            char buffer[65536];
            while (!stop_) {
                pollfd ready{master_, POLLIN, 0};
                if (poll(&ready, 1, 50) > 0 && read(master_, buffer, sizeof buffer) <= 0) break;
            }
        });
    }
    ~pixel_client() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

TEST(terminal_tmux, keeps_the_picture_four_to_three_on_cells_of_the_reported_pixel_size) {
    tmux_pane pane(100, 30, "--terminal --colors truecolor --fps 4");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    pane.tmux("set-option -g status off");
    // Cells of 6 x 13 pixels, as kitty's default font has them.
    const pixel_client client(pane, 80, 24, 80 * 6, 24 * 13);
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(poll_until([&] { return pane.format("#{pane_width}x#{pane_height}") == "80x24"; }))
        << pane.format("#{pane_width}x#{pane_height}");
    const picture_layout layout = fit_picture(80, 24, 80 * 6, 24 * 13);
    ASSERT_EQ(layout.width, 69) << "narrower than the 64 x 48 of square half cells would be wider";
    const auto frames = expected_frames(layout, expected_frame_count);
    std::string capture;
    EXPECT_GT(shown_frame(pane, frames, until::a_frame_matches, &capture), 0) << capture;
    pane.keys("x");
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 0) << after;
}

TEST(terminal_tmux, not_a_terminal_is_a_clear_error) {
    const command_result result = run_command(quoted(IFSDRIFT_BINARY) + " --terminal </dev/null | cat");
    EXPECT_NE(result.output.find("needs a terminal"), std::string::npos) << result.output;
    const command_result status = run_command(quoted(IFSDRIFT_BINARY) + " --terminal </dev/null >/dev/null; echo \"status=$?\"");
    EXPECT_NE(status.output.find("status=1"), std::string::npos) << status.output;
}

}  // namespace
TEST(terminal_tmux_allocation, a_failure_restores_the_terminal_before_the_message) {
    // The tmux server that the pane starts takes this process's environment.
    ::setenv("IFSDRIFT_TEST_FAIL_ALLOCATION", "3", 1);
    tmux_pane pane(80, 24, "--terminal");
    ::unsetenv("IFSDRIFT_TEST_FAIL_ALLOCATION");
    ASSERT_TRUE(pane.started()) << "tmux could not start a session (is tmux installed?)";
    std::string after;
    EXPECT_EQ(pane.wait_for_exit(after), 1) << after;
    EXPECT_NE(after.find("Could not allocate rand_table.ended: signal=0 core=0 status=1"), std::string::npos)
        << "the message on the main screen, with no line end: " << after;
    expect_terminal_restored(pane, after);
}


}  // namespace ifsdrift::terminal
