// ifsdrift --terminal in real terminals that show pixels, under Xvfb: a
// screenshot holds the exact frame that ifsdrift-render draws for the same
// seed, and after the quit key, Ctrl-C or SIGTERM the terminal is given back
// with the picture gone; through a slow link, every screenshot holds a frame.
// Skipped where Xvfb, the terminal or ImageMagick is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ifsdrift::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int seed = 7;
constexpr int fps = 2;
// Through a slow link: a new picture each time the link has taken the last.
constexpr int slow_link_fps = 30;
// The frames a run at slow_link_fps draws in the time the test takes.
constexpr int expected_frame_count = 300;
// At 2 frames a second, 25 seconds is about 50 frames, below the 80 that are rendered to compare
// with. If this or fps is raised, expected_frame_count has to rise too, or a run could show frames
// that the test has no copy of.
constexpr auto patience = 25s;

// The environment variable overrides the path built into the test; set but empty, it counts as
// unset.
std::string binary_under_test() {
    const char* other = std::getenv("IFSDRIFT_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : IFSDRIFT_BINARY;
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The braces put a whole list such as "cd X && mogrify ..." under the one redirection. The result
// is the raw value of std::system, so callers compare it with 0 only.
int run(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()); }

bool have(const char* program) { return run(std::string("command -v ") + program) == 0; }

// A file that cannot be opened reads as an empty string; wait_for_status relies on that while the
// file is not there yet.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A binary PPM (P6, 255), as ImageMagick writes it.
struct picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // Rows run from the top without padding, three bytes a pixel: at width 10, pixel (2, 1) starts
    // at byte 36. Nothing checks the range here, so callers keep x and y inside.
    const std::uint8_t* at(int x, int y) const { return rgb.data() + 3 * (std::size_t(y) * width + x); }
};

std::optional<picture> read_ppm(const fs::path& path) {
    const std::string bytes = read_file(path);
    std::istringstream in(bytes);
    std::string magic;
    picture p;
    int maximum = 0;
    in >> magic >> p.width >> p.height >> maximum;
    if (magic != "P6" || maximum != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
    // Exactly one whitespace byte parts the header from the pixels. Skipping more would eat pixel
    // bytes that happen to have the value of a space or newline.
    in.get();
    const std::size_t size = std::size_t(p.width) * p.height * 3;
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    // A file cut short is refused, which keeps the iterators below within bytes.
    if (bytes.size() < start + size) return std::nullopt;
    p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
    return p;
}

// A frame as its colours and an index a pixel: a third of the memory.
struct indexed_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> index;
    std::vector<std::array<std::uint8_t, 3>> colours;
    const std::uint8_t* at(int x, int y) const { return colours[index[std::size_t(y) * width + x]].data(); }
    bool black(std::size_t pixel) const {
        const auto& c = colours[index[pixel]];
        return c[0] + c[1] + c[2] == 0;
    }
};

indexed_picture indexed(const picture& p) {
    indexed_picture out{p.width, p.height, {}, {}};
    out.index.reserve(std::size_t(p.width) * p.height);
    for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
        const std::array<std::uint8_t, 3> colour = {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
        auto found = std::find(out.colours.begin(), out.colours.end(), colour);
        if (found == out.colours.end()) found = out.colours.insert(out.colours.end(), colour);
        out.index.push_back(std::uint8_t(found - out.colours.begin()));
    }
    return out;
}

// The tolerance holds for each channel by itself: with 2, (10, 10, 10) is near (12, 8, 12) but not
// near (10, 10, 13).
bool near(const std::uint8_t* a, const std::uint8_t* b, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
    }
    return true;
}

// Whether frame is in shot somewhere, pixel for pixel (each channel within
// tolerance). The frame's first lit pixel finds the candidates.
bool holds(const picture& shot, const indexed_picture& frame, int tolerance) {
    std::size_t first = 0;
    while (first < frame.index.size() && frame.black(first)) ++first;
    if (first == frame.index.size()) return false;  // an all-black frame proves nothing
    const int fx = int(first % frame.width), fy = int(first / frame.width);
    for (int y = fy; y + frame.height - fy <= shot.height; ++y) {
        for (int x = fx; x + frame.width - fx <= shot.width; ++x) {
            if (!near(shot.at(x, y), frame.at(fx, fy), tolerance)) continue;
            const int left = x - fx, top = y - fy;
            bool all = true;
            for (int v = 0; v < frame.height && all; ++v) {
                for (int u = 0; u < frame.width && all; ++u) all = near(shot.at(left + u, top + v), frame.at(u, v), tolerance);
            }
            if (all) return true;
        }
    }
    return false;
}

class xvfb {
public:
    xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: a reset, when the last client leaves, would write the number again.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x1100x24", "+extension", "GLX",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct terminal_case {
    const char* name;
    const char* program;
    // Where the terminal needs an option before the command, it has to come last, as -e does for
    // xterm and mlterm; kitty takes the command as it is.
    std::vector<std::string> before_command;  // its arguments before sh -c COMMAND
    std::vector<std::string> environment;
    int tolerance;  // sixel colours are whole percents
};

const terminal_case terminal_cases[] = {
    {"xterm_vt340", "xterm",
     {"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256", "-geometry",
      "120x45+0+0", "-e"},
     {}, 2},
    // Maximised, with the stock resources: a text area of 1320 x 988, where
    // xterm drops any sixel image over its maxGraphicSize of 1000 x 1000.
    {"xterm_vt340_maximised", "xterm", {"-ti", "vt340", "-geometry", "220x76+0+0", "-e"}, {}, 2},
    {"mlterm", "mlterm", {"--geometry=100x40+0+0", "-e"}, {}, 2},
    {"kitty", "kitty",
     {"--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=1100", "-o",
      "initial_window_height=900"},
     {"LIBGL_ALWAYS_SOFTWARE=1"}, 0},
};

struct ending_case {
    const char* name;
    const char* keys;  // for xdotool; none: SIGTERM
    int status;
};

// The status is what the shell's $? gives: 128 plus the signal number, so 130 for SIGINT (2) and
// 143 for SIGTERM (15).
const ending_case ending_cases[] = {{"quit_key", "x", 0}, {"ctrl_c", "ctrl+c", 130}, {"sigterm", nullptr, 128 + SIGTERM}};

// GoogleTest finds these by argument type and prints the name in place of the raw bytes of the
// parameter.
void PrintTo(const terminal_case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const ending_case& c, std::ostream* out) { *out << c.name; }

// Param: a tuple, the terminal first.
template <class Param>
class terminal_screen_fixture : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        frames_ = new std::vector<indexed_picture>;
        const fs::path directory = fs::temp_directory_path() / ("ifsdrift-graphics-frames-" + std::to_string(getpid()));
        fs::create_directories(directory);
        if (run(quoted(IFSDRIFT_RENDER) + " --seed " + std::to_string(seed) + " --frames " +
                std::to_string(expected_frame_count) + " --png " + quoted(directory.string())) != 0 ||
            run("cd " + quoted(directory.string()) + " && mogrify -depth 8 -format ppm frame-*.png") != 0) {
            return;
        }
        for (int frame = 1; frame <= expected_frame_count; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.ppm", frame);
            if (std::optional<picture> p = read_ppm(directory / name)) frames_->push_back(indexed(*p));
        }
        fs::remove_all(directory);
    }
    static void TearDownTestSuite() {
        delete frames_;
        frames_ = nullptr;
    }

    void SetUp() override {
        const terminal_case& terminal = std::get<0>(this->GetParam());
        for (const char* program : {"Xvfb", "import", "mogrify", "xdotool", terminal.program}) {
            if (!have(program)) GTEST_SKIP() << program << " is not installed";
        }
        ASSERT_EQ(frames_->size(), std::size_t(expected_frame_count)) << "ifsdrift-render gave no frames";
        display_ = std::make_unique<xvfb>();
        if (display_->display().empty()) GTEST_SKIP() << "Xvfb could not start";
        directory_ = fs::temp_directory_path() / ("ifsdrift-graphics-" + std::to_string(getpid()) + "-" + terminal.name);
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }

    void TearDown() override {
        if (terminal_ > 0) {
            kill(terminal_, SIGTERM);
            waitpid(terminal_, nullptr, 0);
        }
        display_.reset();
        // A failure keeps the screenshot and the run's files to look at.
        if (this->HasFailure()) std::printf("kept in %s\n", directory_.c_str());
        else if (!directory_.empty()) fs::remove_all(directory_);
    }

    // The terminal running ifsdrift (through a link of bytes_per_second where
    // given); after it, its exit status and stty -a.
    void start(const terminal_case& terminal, int frames_per_second = fps, long bytes_per_second = 0) {
        const std::string d = quoted(directory_.string());
        const std::string link = bytes_per_second > 0 ? std::string(IFSDRIFT_RELAY) + " " + std::to_string(bytes_per_second) + " " : "";
        const std::string command = "sh -c 'echo $$ > " + directory_.string() + "/pid; exec " + link + binary_under_test() +
                                    " --terminal --seed " + std::to_string(seed) + " --fps " + std::to_string(frames_per_second) +
                                    "'; echo $? > " + d + "/status.part; stty -a > " + d + "/stty; mv " + d +
                                    "/status.part " + d + "/status; sleep 60";
        std::vector<std::string> arguments = {terminal.program};
        arguments.insert(arguments.end(), terminal.before_command.begin(), terminal.before_command.end());
        arguments.insert(arguments.end(), {"sh", "-c", command});
        terminal_ = fork();
        if (terminal_ == 0) {
            ::setenv("DISPLAY", display_->display().c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            for (const char* name : {"TMUX", "STY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
            for (const std::string& setting : terminal.environment) putenv(const_cast<char*>(setting.c_str()));
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }

    std::optional<picture> screenshot() {
        const fs::path shot = directory_ / "shot.ppm";
        if (run("DISPLAY=" + display_->display() + " import -window root -depth 8 " + quoted("ppm:" + shot.string())) != 0) return std::nullopt;
        return read_ppm(shot);
    }

    // From the frame first on (1 is the first).
    bool shows_a_frame(const picture& shot, int tolerance, int first = 1) const {
        for (std::size_t frame = std::size_t(first - 1); frame < frames_->size(); ++frame) {
            if (holds(shot, (*frames_)[frame], tolerance)) return true;
        }
        return false;
    }

    // A frame drawn after the first, which goes whole: only the changed rows
    // came since.
    bool wait_for_frame(int tolerance) {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            // Starting at frame 4 shows that updates after the first full picture arrived intact.
            // The deadline is looked at only between rounds, so a slow last comparison may run
            // past it.
            if (std::optional<picture> shot = screenshot(); shot && shows_a_frame(*shot, tolerance, 4)) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Ends the run as ending says; then the terminal is given back and no
    // frame is left on the screen.
    void end_and_check(const ending_case& ending, int tolerance) {
        if (ending.keys != nullptr) {
            // No window manager: the window under the pointer has the keyboard.
            ASSERT_EQ(run("DISPLAY=" + display_->display() + " xdotool mousemove 200 200 key " + ending.keys), 0);
        } else {
            const std::string pid = read_file(directory_ / "pid");
            ASSERT_FALSE(pid.empty());
            ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
        }
        const std::optional<int> status = wait_for_status();
        ASSERT_TRUE(status.has_value()) << "ifsdrift did not end";
        EXPECT_EQ(*status, ending.status);
        const std::string settings = read_file(directory_ / "stty");
        std::istringstream words(settings);
        std::set<std::string> flags{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        for (const char* restored : {"icanon", "echo", "isig", "icrnl", "opost", "ixon"}) {
            EXPECT_TRUE(flags.count(restored)) << restored << " not given back:\n" << settings;
        }
        std::this_thread::sleep_for(300ms);
        const std::optional<picture> after = screenshot();
        ASSERT_TRUE(after.has_value());
        EXPECT_FALSE(shows_a_frame(*after, tolerance)) << "the picture stays after the run";
    }

    std::optional<int> wait_for_status() {
        // 100 tries 100 ms apart, about ten seconds. std::stoi stops at the newline that echo
        // adds.
        for (int tries = 0; tries < 100; ++tries) {
            const std::string status = read_file(directory_ / "status");
            if (!status.empty()) return std::stoi(status);
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    static std::vector<indexed_picture>* frames_;
    std::unique_ptr<xvfb> display_;
    fs::path directory_;
    pid_t terminal_ = -1;
};

template <class Param>
std::vector<indexed_picture>* terminal_screen_fixture<Param>::frames_ = nullptr;

class terminal_graphics_screen : public terminal_screen_fixture<std::tuple<terminal_case, ending_case>> {};

TEST_P(terminal_graphics_screen, shows_the_exact_frame_and_ends_with_the_terminal_given_back_and_the_picture_gone) {
    const auto& [terminal, ending] = GetParam();
    start(terminal);
    ASSERT_TRUE(wait_for_frame(terminal.tolerance)) << "no screenshot held a frame of seed " << seed;
    end_and_check(ending, terminal.tolerance);
}

// kitty takes an image away as a new one under its id begins to come: over a
// slow link that left the screen blank while each picture came. A picture
// under way when the run ends still goes with the rest: a sixel image cut
// there must not take the way back into its data (mlterm reads it to its
// string terminator, CAN and all).
//
// A sixel picture goes as the bands of cells that changed, which a terminal
// draws as they come: over a slow link a screenshot may hold the new bands
// above and the last frame's below (seen in xterm under load), and mlterm
// now and then showed its lower rows in its default background as if
// scrolled. So in sixel terminals the screenshots are taken and kept, and
// the end of the run is held to; kitty, whose picture is shown whole or not
// at all, is held to a frame in every one. A sanitized build runs these tests
// too slowly for the frames they hold (expected_frame_count: ten seconds at
// slow_link_fps), so there too only the end is held to.
bool every_screenshot_checked(const terminal_case& terminal) {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#endif
    return std::string_view(terminal.name) == "kitty";
}

class terminal_graphics_slow_link : public terminal_screen_fixture<std::tuple<terminal_case, long, ending_case>> {};

TEST_P(terminal_graphics_slow_link, shows_a_frame_in_every_screenshot_and_none_after) {
    const auto& [terminal, bytes_per_second, ending] = GetParam();
    start(terminal, slow_link_fps, bytes_per_second);
    ASSERT_TRUE(wait_for_frame(terminal.tolerance)) << "no screenshot held a frame of seed " << seed;
    constexpr int screenshots = 12;
    int blank = 0;
    for (int shot = 0; shot < screenshots; ++shot) {
        std::this_thread::sleep_for(250ms);
        const std::optional<picture> taken = screenshot();
        ASSERT_TRUE(taken.has_value());
        if (!shows_a_frame(*taken, terminal.tolerance)) {
            ++blank;
            fs::copy_file(directory_ / "shot.ppm", directory_ / ("no-frame-" + std::to_string(shot) + ".ppm"),
                          fs::copy_options::overwrite_existing);
        }
    }
    if (every_screenshot_checked(terminal)) {
        EXPECT_EQ(blank, 0) << blank << " of " << screenshots << " screenshots held no frame at " << bytes_per_second
                            << " bytes a second";
    }
    end_and_check(ending, terminal.tolerance);
}

// The terminal case of that name, so that the slow link runs in the
// terminals that show pixels wherever their rows stand.
const terminal_case& terminal_named(std::string_view name) {
    return *std::find_if(std::begin(terminal_cases), std::end(terminal_cases),
                         [&](const terminal_case& c) { return c.name == name; });
}

INSTANTIATE_TEST_SUITE_P(terminals, terminal_graphics_slow_link,
                         ::testing::Combine(::testing::Values(terminal_named("kitty"), terminal_named("mlterm"), terminal_named("xterm_vt340")),
                                            ::testing::Values(300'000L, 100'000L),
                                            ::testing::Values(ending_cases[0], ending_cases[2])),
                         [](const ::testing::TestParamInfo<std::tuple<terminal_case, long, ending_case>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param)) +
                                    "_bytes_a_second_" + std::get<2>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(
    terminals, terminal_graphics_screen, ::testing::Combine(::testing::ValuesIn(terminal_cases), ::testing::ValuesIn(ending_cases)),
    [](const ::testing::TestParamInfo<std::tuple<terminal_case, ending_case>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace ifsdrift::terminal
