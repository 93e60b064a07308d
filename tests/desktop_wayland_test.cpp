// ifsdrift before a Wayland compositor, end to end: a real weston on a socket
// of the test's own. Its headless back end offers no seat, on which SDL's own
// video start-up would crash; its X11 back end, on the test's Xvfb, offers one.
#include "desktop_e2e.hpp"

namespace {

constexpr const char* socket_name = "wayland-ifsdrift-test";

// weston with the back end given, its socket in a runtime folder of its own.
class weston_compositor {
public:
    weston_compositor() {
        char pattern[] = "/tmp/ifsdrift-wayland-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr) runtime_dir_ = pattern;  // 0700, as libwayland wants
    }
    ~weston_compositor() {
        if (weston_.running()) {
            weston_.signal(SIGTERM);
            weston_.wait_exit();
        }
        if (!runtime_dir_.empty()) std::system(("rm -rf '" + runtime_dir_ + "' '" + log_path() + "'").c_str());
    }

    // Whether its socket appeared; the log says why not.
    bool start(const std::string& backend, std::optional<std::string> x_display = std::nullopt) {
        if (runtime_dir_.empty()) return false;
        const bool started = weston_.start({"weston", "--backend=" + backend, std::string("--socket=") + socket_name},
                                           environment_with({{"XDG_RUNTIME_DIR", runtime_dir_},
                                                             {"DISPLAY", x_display},
                                                             {"WAYLAND_DISPLAY", std::nullopt}}),
                                           "/dev/null", log_path());
        return started && eventually([this] {
                   return std::filesystem::exists(runtime_dir_ + "/" + socket_name) || !weston_.running();
               }) && weston_.running();
    }

    const std::string& runtime_dir() const { return runtime_dir_; }
    child_process& process() { return weston_; }
    std::string log_path() const { return runtime_dir_ + ".log"; }
    std::string log() const { return read_file(log_path()); }

private:
    std::string runtime_dir_;
    child_process weston_;
};

// ifsdrift's environment: the compositor's socket, by name in its runtime
// folder, and the X display given, if any.
std::vector<std::string> wayland_environment(const weston_compositor& weston, std::optional<std::string> x_display,
                                             std::optional<std::string> video_driver = std::nullopt) {
    return environment_with({{"WAYLAND_DISPLAY", socket_name},
                             {"XDG_RUNTIME_DIR", weston.runtime_dir()},
                             {"DISPLAY", x_display},
                             {"SDL_VIDEODRIVER", video_driver},
                             {"XSCREENSAVER_WINDOW", std::nullopt},
                             {"IFSDRIFT_TEST_CLOCK", "1"}});
}

const std::string no_seat_line = std::string("cannot open the Wayland display '") + socket_name +
                                 "' (WAYLAND_DISPLAY: the compositor offers no seat: no keyboard)";

// A display SDL cannot start on is one line and status 1, never a crash:
// alone, behind an X display that cannot be reached, and as SDL_VIDEODRIVER's
// choice.
TEST(desktop_wayland, a_compositor_without_a_seat_is_one_line_and_status_1) {
    weston_compositor weston;
    ASSERT_TRUE(weston.start("headless-backend.so")) << weston.log();
    const struct {
        std::vector<std::string> options;
        std::optional<std::string> x_display;
        std::optional<std::string> video_driver;
        std::string message;
    } cases[] = {
        {{"--window"}, std::nullopt, std::nullopt, no_seat_line + "; try --terminal in a terminal\n"},
        {{}, std::nullopt, std::nullopt, no_seat_line + "; try --terminal in a terminal\n"},
        {{"--window"}, ":65534", std::nullopt,
         "cannot open the X display ':65534' (DISPLAY) nor the " + no_seat_line.substr(16) +
             "; try --terminal in a terminal\n"},
        {{"--window"}, std::nullopt, "wayland", no_seat_line + "; try --terminal in a terminal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "full screen" : c.options[0]);
        SCOPED_TRACE(c.x_display.value_or("no DISPLAY"));
        const std::string err = weston.runtime_dir() + "-err.txt";
        std::vector<std::string> arguments = {IFSDRIFT_DESKTOP};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        child_process program;
        ASSERT_TRUE(program.start(arguments, wayland_environment(weston, c.x_display, c.video_driver), "/dev/null", err));
        EXPECT_EQ(program.wait_exit(), 1);
        EXPECT_EQ(program.killed_by(), 0);
        EXPECT_EQ(read_file(err), "ifsdrift: " + c.message);
        std::filesystem::remove(err);
    }
}

// With both displays set, X is used, as docs/desktop.md says: the window
// comes up on the X server, and the seatless compositor is never asked to
// draw.
TEST_F(desktop_test, with_both_displays_set_the_window_opens_on_the_x_display) {
    weston_compositor weston;
    ASSERT_TRUE(weston.start("headless-backend.so")) << weston.log();
    program_ = std::make_unique<child_process>();
    ASSERT_TRUE(program_->start({IFSDRIFT_DESKTOP, "--window", "--scale", "1"}, wayland_environment(weston, display_name_),
                                scratch_ + "/out.txt", scratch_ + "/err.txt"));
    ASSERT_TRUE(eventually([this] { return (window_ = find_window(DefaultRootWindow(x_))) != 0; }))
        << "no window on the X display; stderr: " << program_stderr();
    EXPECT_TRUE(frames_go_on(3));
    press("x");
    EXPECT_EQ(program_->wait_exit(), 0);
    EXPECT_EQ(program_stderr(), "");
}

// A compositor with a seat (weston's X11 back end, on the test's Xvfb) takes
// the window: the check for a seat turns none away that has one.
TEST_F(desktop_test, a_compositor_with_a_seat_takes_the_window) {
    weston_compositor weston;
    ASSERT_TRUE(weston.start("x11-backend.so", display_name_)) << weston.log();
    child_process program;
    ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP, "--window", "--scale", "1", "--stats"},
                              wayland_environment(weston, std::nullopt), scratch_ + "/out.txt", scratch_ + "/err.txt"));
    // Frames shown on the compositor are the proof: --stats counts them.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << program_stderr();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(), 128 + SIGTERM);
    unsigned long long drawn = 0;
    unsigned long long shown = 0;
    const std::string err = program_stderr();
    const std::size_t report = err.find("frames drawn: ");
    ASSERT_NE(report, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + report, "frames drawn: %llu, shown: %llu", &drawn, &shown), 2) << err;
    EXPECT_GT(shown, 0u) << err;
    EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
}

// A compositor that stops answering holds the program inside a call to
// it, as an X server does: a stop signal still ends it by that signal, with
// the replay written whole and the --stats figures said.
TEST_F(desktop_test, a_stopped_compositor_does_not_hold_a_stop_signal) {
    weston_compositor weston;
    ASSERT_TRUE(weston.start("x11-backend.so", display_name_)) << weston.log();
    const std::string record = scratch_ + "/frozen.replay";
    child_process program;
    ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP, "--window", "--scale", "1", "--stats", "--record", record},
                              wayland_environment(weston, std::nullopt), scratch_ + "/out.txt", scratch_ + "/err.txt"));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << program_stderr();
    weston.process().signal(SIGSTOP);
    const std::unique_ptr<child_process, void (*)(child_process*)> resumed(&weston.process(),
                                                                           [](child_process* w) { w->signal(SIGCONT); });
    std::this_thread::sleep_for(500ms);
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait_exit(), 128 + SIGTERM) << program_stderr();
    EXPECT_EQ(program.killed_by(), SIGTERM);
    EXPECT_NE(program_stderr().find("frames drawn: "), std::string::npos) << program_stderr();
    EXPECT_EQ(run_command({IFSDRIFT_RENDER, "--replay", record, "--trace"}, environment_with({})), 0) << read_file(record);
}

// A compositor that goes away mid-run is a display lost, as an X server's
// end is: one line naming it and status 1, never the window's closing; the
// replay is written all the same.
TEST_F(desktop_test, a_compositor_that_goes_away_is_one_line_and_status_1) {
    weston_compositor weston;
    ASSERT_TRUE(weston.start("x11-backend.so", display_name_)) << weston.log();
    const std::string record = scratch_ + "/lost.replay";
    child_process program;
    ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP, "--window", "--scale", "1", "--record", record},
                              wayland_environment(weston, std::nullopt), scratch_ + "/out.txt", scratch_ + "/err.txt"));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << program_stderr();
    weston.process().signal(SIGKILL);
    weston.process().wait_exit();
    EXPECT_EQ(program.wait_exit(), 1) << program_stderr();
    EXPECT_EQ(program_stderr(), std::string("ifsdrift: lost the connection to the Wayland display ") + socket_name + "\n");
    EXPECT_EQ(run_command({IFSDRIFT_RENDER, "--replay", record, "--trace"}, environment_with({})), 0) << read_file(record);
}

}  // namespace
