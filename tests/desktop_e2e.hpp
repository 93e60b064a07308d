// What the end-to-end tests of ifsdrift on a desktop share: an X server of
// the test's own (Xvfb, on a display number it picks itself), child
// processes, screenshots read back as the program's colour counts, and real
// key events (xdotool, through XTEST). Included by one test file each.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fatal_signals.hpp"
#include "hosts/desktop/screen_layout.hpp"

// Xlib last: its macros (None, Bool, Status) would clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

extern char** environ;

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Generous: these machines are shared, and CI ones slow.
constexpr auto patience = 30s;

// The program's eight shades as scan-out gives them, and their counts.
const std::map<std::uint32_t, std::uint8_t> shades = {
    {0x000000, 0}, {0x00AA00, 1}, {0xAAFF00, 2}, {0xFFFF00, 3},
    {0xFF5500, 4}, {0x55AAFF, 5}, {0xAAAAFF, 6}, {0xFFFFFF, 7},
};

// Polls until the condition holds or patience runs out.
bool eventually(const std::function<bool()>& condition, steady::duration limit = patience) {
    const steady::time_point end = steady::now() + limit;
    while (!condition()) {
        if (steady::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment of this process with some variables set or removed.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string entry = *v;
        if (!changes.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) variables.push_back(name + "=" + *value);
    }
    return variables;
}

// A child process; killed if the test ends before it does.
class child_process {
public:
    child_process() = default;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // stdin from /dev/null; stdout and stderr into files when named.
    bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               const std::string& out_path = "/dev/null", const std::string& err_path = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid_ = -1;
        return error == 0;
    }

    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return !status_;
    }
    // The exit status (128 + the signal for one that killed it, as a shell
    // shows it), or nothing if it has not ended within the time given.
    std::optional<int> wait_exit(steady::duration limit = patience) {
        if (!eventually([this] { return !running(); }, limit) || !status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }
    // After wait_exit: the signal that ended it (WIFSIGNALED), or 0.
    int killed_by() const { return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0; }
    void signal(int signal_number) { kill(pid_, signal_number); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a short command to its end; its exit status.
int run_command(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& out_path = "/dev/null") {
    child_process command;
    if (!command.start(arguments, environment, out_path)) return -1;
    return command.wait_exit().value_or(-1);
}

// The CRC-32 values of the frames a seed gives, from the headless renderer.
[[maybe_unused]] std::set<std::string> frame_crcs(int seed, int frames, const std::string& scratch) {
    const std::string trace = scratch + "/trace.jsonl";
    EXPECT_EQ(run_command({IFSDRIFT_RENDER, "--seed", std::to_string(seed), "--frames", std::to_string(frames), "--trace"},
                          environment_with({}), trace),
              0);
    std::set<std::string> crcs;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("\"crc32\":\"");
        if (at != std::string::npos) crcs.insert(line.substr(at + 9, 8));
    }
    EXPECT_EQ(crcs.size() > 0, true);
    return crcs;
}

// An 8-bit channel as a display with this many bits a channel shows it (the
// nearest level it has), read back as 8 bits.
std::uint32_t shown_channel(std::uint32_t value, int bits) {
    const std::uint32_t top = (1u << bits) - 1;
    const std::uint32_t level = (value * top + 127) / 255;
    return (level * 255 + top / 2) / top;
}

struct screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    std::array<int, 3> bits = {8, 8, 8};  // how many bits of each channel the display keeps
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    // A colour as this display shows it.
    std::uint32_t shown(std::uint32_t colour) const {
        return shown_channel(colour >> 16, bits[0]) << 16 | shown_channel((colour >> 8) & 0xFF, bits[1]) << 8 |
               shown_channel(colour & 0xFF, bits[2]);
    }
};

// The 640 x 480 screen at scale s from its top-left corner in a screenshot,
// as the colour counts that the adapter holds; nothing if a pixel is not one
// of the eight shades or a screen pixel is not a uniform s x s square.
std::optional<std::vector<std::uint8_t>> screen_indices(const screenshot& shot, int left, int top, int scale) {
    if (left + 640 * scale > shot.width || top + 480 * scale > shot.height) return std::nullopt;  // no screenshot
    std::map<std::uint32_t, std::uint8_t> shown_shades;
    for (const auto& [colour, index] : shades) shown_shades[shot.shown(colour)] = index;
    std::vector<std::uint8_t> indices;
    indices.reserve(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t colour = shot.at(left + x * scale, top + y * scale);
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    if (shot.at(left + x * scale + dx, top + y * scale + dy) != colour) return std::nullopt;
                }
            }
            const auto shade = shown_shades.find(colour);
            if (shade == shown_shades.end()) return std::nullopt;
            indices.push_back(shade->second);
        }
    }
    return indices;
}

std::string crc_text(const std::vector<std::uint8_t>& indices) {
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), indices.data(), static_cast<uInt>(indices.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
}

bool all_black(const std::vector<std::uint8_t>& indices) {
    for (const std::uint8_t i : indices) {
        if (i != 0) return false;
    }
    return true;
}

// An X server of the test's own, on a display number it picks itself.
class desktop_test : public ::testing::Test {
protected:
    // The X screen's size; a fixture may choose another before SetUp.
    int screen_width = 1400;
    int screen_height = 1000;
    // Whether a window manager (openbox) runs on the server.
    bool window_manager_ = false;

    // The X server's depth: its default visual is TrueColor, but 8-bit PseudoColor.
    int screen_depth_ = 24;

    void SetUp() override {
        // SIGQUIT and the faults dump core where the limit allows: not here.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        char pattern[] = "/tmp/ifsdrift-desktop-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Xvfb writes the display number it found free to the descriptor,
        // which it inherits (a pipe has no close-on-exec flag).
        const bool started = xvfb_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                          std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x" +
                                              std::to_string(screen_depth_),
                                          "-nolisten", "tcp", "-noreset"},
                                         environment_with({}), "/dev/null", scratch_ + "/xvfb.log");
        close(fds[1]);
        std::string number;
        if (started) {
            pollfd wait{fds[0], POLLIN, 0};
            char c = 0;
            while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        }
        close(fds[0]);
        if (number.empty()) GTEST_SKIP() << "Xvfb could not start: " << read_file(scratch_ + "/xvfb.log");
        display_name_ = ":" + number;
        x_ = XOpenDisplay(display_name_.c_str());
        if (x_ == nullptr) GTEST_SKIP() << "cannot connect to Xvfb on " << display_name_;
        // Windows come and go while the test looks at them (SDL makes its
        // window anew for OpenGL): a request about a vanished one is no fault.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (window_manager_) start_window_manager();
    }

    // openbox, ready once it names itself, what it supports and the work
    // area on the root window.
    void start_window_manager() {
        ASSERT_TRUE(window_manager_process_.start({"openbox", "--sm-disable"}, environment(), "/dev/null",
                                                  scratch_ + "/openbox.log"));
        const auto on_root = [this](const char* name) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long left = 0;
            unsigned char* data = nullptr;
            const bool there = XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, name, False), 0, 1, False,
                                                  AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
                               count == 1;
            if (data != nullptr) XFree(data);
            return there;
        };
        ASSERT_TRUE(eventually([&] {
            return on_root("_NET_SUPPORTING_WM_CHECK") && on_root("_NET_SUPPORTED") && on_root("_NET_WORKAREA");
        })) << "openbox did not start: " << read_file(scratch_ + "/openbox.log");
    }

    void TearDown() override {
        program_.reset();
        if (window_manager_process_.running()) {
            window_manager_process_.signal(SIGTERM);
            window_manager_process_.wait_exit();
        }
        if (x_ != nullptr) XCloseDisplay(x_);
        if (xvfb_.running()) {
            xvfb_.signal(SIGTERM);
            xvfb_.wait_exit();
        }
        if (!scratch_.empty()) std::system(("rm -rf '" + scratch_ + "'").c_str());
    }

    std::vector<std::string> environment(std::optional<int> clock = std::nullopt) const {
        std::map<std::string, std::optional<std::string>> changes = {
            {"DISPLAY", display_name_}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt},
            {"IFSDRIFT_TEST_CLOCK", std::nullopt}};
        if (clock) changes["IFSDRIFT_TEST_CLOCK"] = std::to_string(*clock);
        return environment_with(changes);
    }

    // Starts ifsdrift with a fixed clock and waits for its window.
    void start_program(const std::vector<std::string>& options, int clock = 1) {
        std::vector<std::string> arguments = {IFSDRIFT_DESKTOP};
        arguments.insert(arguments.end(), options.begin(), options.end());
        program_ = std::make_unique<child_process>();
        ASSERT_TRUE(program_->start(arguments, environment(clock), scratch_ + "/out.txt", scratch_ + "/err.txt"));
        ASSERT_TRUE(eventually([this] { return (window_ = find_window(DefaultRootWindow(x_))) != 0; }))
            << "no window appeared; stderr: " << read_file(scratch_ + "/err.txt");
    }

    // "ifsdrift", or "ifsdrift - seed 1234" and more.
    static bool is_program_title(const char* name) {
        return std::strncmp(name, "ifsdrift", 8) == 0 && (name[8] == '\0' || std::strncmp(name + 8, " - ", 3) == 0);
    }

    // The title of the program's window.
    std::string window_title() {
        char* name = nullptr;
        std::string title;
        if (XFetchName(x_, window_, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }

    // The viewable top-level window of ifsdrift, or 0.
    Window find_window(Window parent) {
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_, parent, &root, &up, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(x_, children[i], &name) && name != nullptr) {
                if (is_program_title(name) && XGetWindowAttributes(x_, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
            if (found == 0) found = find_window(children[i]);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    XWindowAttributes window_attributes() {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x_, window_, &attributes);
        return attributes;
    }
    bool window_size_is(int width, int height) {
        const XWindowAttributes a = window_attributes();
        return a.width == width && a.height == height;
    }

    // The window's pixels as colours, through its visual: the masks of a
    // TrueColor one, the colormap of any other.
    screenshot take_screenshot(Window window, int width, int height) {
        screenshot shot;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x_, window, &attributes)) return shot;
        XImage* image = XGetImage(x_, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        const Visual* visual = attributes.visual;
        const bool true_colour = visual->c_class == TrueColor;
        const auto mask_bits = [](unsigned long mask) {
            int bits = 0;
            for (; mask != 0; mask >>= 1) bits += mask & 1;
            return bits;
        };
        shot.bits = true_colour ? std::array{mask_bits(visual->red_mask), mask_bits(visual->green_mask),
                                             mask_bits(visual->blue_mask)}
                                : std::array{visual->bits_per_rgb, visual->bits_per_rgb, visual->bits_per_rgb};
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++shift;
            }
            const std::uint32_t top = static_cast<std::uint32_t>(mask);
            return (static_cast<std::uint32_t>((pixel >> shift) & mask) * 255 + top / 2) / top;
        };
        std::map<unsigned long, std::uint32_t> colormap;  // pixel -> colour, for the visuals that have one
        shot.width = width;
        shot.height = height;
        shot.rgb.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                std::uint32_t colour = 0;
                if (true_colour) {
                    colour = channel(pixel, visual->red_mask) << 16 | channel(pixel, visual->green_mask) << 8 |
                             channel(pixel, visual->blue_mask);
                } else if (const auto known = colormap.find(pixel); known != colormap.end()) {
                    colour = known->second;
                } else {
                    XColor cell{};
                    cell.pixel = pixel;
                    XQueryColor(x_, attributes.colormap, &cell);
                    const auto high = [](unsigned short value) { return static_cast<std::uint32_t>(value >> 8); };
                    colour = colormap[pixel] = high(cell.red) << 16 | high(cell.green) << 8 | high(cell.blue);
                }
                shot.rgb[static_cast<std::size_t>(y) * width + x] = colour;
            }
        }
        XDestroyImage(image);
        return shot;
    }

    // Waits for a frame of the program in the 640 x 480 window: the screen's
    // colour counts, once something is drawn.
    std::optional<std::vector<std::uint8_t>> window_frame() {
        std::optional<std::vector<std::uint8_t>> frame;
        eventually([&] {
            frame = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
            return frame && !all_black(*frame);
        });
        return frame;
    }

    // Waits until the window has shown this many frames that differ from one
    // another: the program is running.
    bool frames_go_on(int count) {
        std::set<std::string> seen;
        return eventually([&] {
            if (const auto frame = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1)) {
                seen.insert(crc_text(*frame));
            }
            return static_cast<int>(seen.size()) >= count;
        });
    }

    // The same for the screen drawn at the whole scale that fits a window of this size.
    bool frames_go_on_in(int width, int height, int count) {
        const ifsdrift::desktop::screen_rect fit = ifsdrift::desktop::fit_screen(width, height);
        std::set<std::string> seen;
        return eventually([&] {
            if (const auto frame = screen_indices(take_screenshot(window_, width, height), fit.x, fit.y, fit.width / 640)) {
                seen.insert(crc_text(*frame));
            }
            return static_cast<int>(seen.size()) >= count;
        });
    }

    // A real key event, through XTEST, to the window with the focus.
    void press(const std::string& keys) {
        XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
        XSync(x_, False);
        ASSERT_EQ(run_command({"xdotool", "key", "--clearmodifiers", keys}, environment()), 0) << "xdotool key " << keys;
    }

    // What a window manager sends when the user closes the window.
    void close_window() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, window_, False, NoEventMask, &event);
        XSync(x_, False);
    }

    std::string program_stderr() const { return read_file(scratch_ + "/err.txt"); }

    // A plain window, as a screensaver makes one for its hack.
    void make_host_window(int width, int height, int x = 30, int y = 20) {
        window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0x808080);
        XStoreName(x_, window_, "the screensaver's window");
        XMapWindow(x_, window_);
        XSync(x_, False);
        ASSERT_TRUE(eventually([this] { return window_attributes().map_state == IsViewable; }));
    }

    // Whether the program has drawn anything of the figure into that window
    // (a colour other than black and the window's own grey).
    bool drawn_in_host_window(int width, int height) {
        const screenshot shot = take_screenshot(window_, width, height);
        return std::any_of(shot.rgb.begin(), shot.rgb.end(), [](std::uint32_t c) { return c != 0 && c != 0x808080; });
    }

    void start_hosted(const std::vector<std::string>& options, const std::map<std::string, std::string>& variables,
                      int clock) {
        std::vector<std::string> arguments = {IFSDRIFT_DESKTOP};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<std::string> env = environment(clock);
        for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
        program_ = std::make_unique<child_process>();
        ASSERT_TRUE(program_->start(arguments, env, scratch_ + "/out.txt", scratch_ + "/err.txt"));
    }

    // Kills the X server under the program. The test's own connection is
    // closed first, as nothing of the server is left to ask, but the window
    // the test made (the screensaver's) is kept past it: else the program
    // could see that window destroyed before the server's end.
    void kill_x_server() {
        XSetCloseDownMode(x_, RetainPermanent);
        XCloseDisplay(x_);
        x_ = nullptr;
        xvfb_.signal(SIGKILL);
        xvfb_.wait_exit();
    }

    // Sends a signal that ends a process, started with --stats: the program
    // must end by that signal, after the host's own way out (the figures
    // written) unless a fault ended it at once.
    void end_by_signal(int signal_number) {
        program_->signal(signal_number);
        EXPECT_EQ(program_->wait_exit(), 128 + signal_number) << program_stderr();
        EXPECT_EQ(program_->killed_by(), signal_number);
        if (!ifsdrift::test::is_fault(signal_number)) {
            EXPECT_NE(program_stderr().find("frames drawn: "), std::string::npos) << program_stderr();
        }
    }

    child_process xvfb_;
    child_process window_manager_process_;
    std::string scratch_;
    std::string display_name_;
    Display* x_ = nullptr;
    std::unique_ptr<child_process> program_;
    Window window_ = 0;
};

}  // namespace
