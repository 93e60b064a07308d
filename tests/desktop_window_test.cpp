// ifsdrift on a desktop, end to end: the real binary on an X server of its
// own (Xvfb), driven with real key events and looked at through screenshots.
#include "desktop_e2e.hpp"

namespace {

TEST_F(desktop_test, full_screen_shows_a_frame_of_the_seed_sharp_and_centred_in_the_border) {
    const int seed = 1234;
    start_program({}, seed);
    ASSERT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); }))
        << "not full screen: " << window_attributes().width << " x " << window_attributes().height;
    // 1400 x 1000 holds the screen twice over, at (60, 20), in a black border.
    const int scale = 2;
    const int left = (screen_width - 640 * scale) / 2;
    const int top = (screen_height - 480 * scale) / 2;
    screenshot shot;
    std::optional<std::vector<std::uint8_t>> frame;
    ASSERT_TRUE(eventually([&] {
        shot = take_screenshot(DefaultRootWindow(x_), screen_width, screen_height);
        frame = screen_indices(shot, left, top, scale);
        return frame && !all_black(*frame);
    })) << "no frame of eight shades in 2 x 2 squares at (60, 20)";
    int off_border = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const bool in_screen = x >= left && x < left + 640 * scale && y >= top && y < top + 480 * scale;
            off_border += !in_screen && shot.at(x, y) != 0x000000;
        }
    }
    EXPECT_EQ(off_border, 0) << "pixels of the border that are not its colour";
    // Frames keep coming at 60 a second; the renderer's first ones cover any that a busy machine shows.
    const std::set<std::string> crcs = frame_crcs(seed, 60 * 60, scratch_);
    EXPECT_TRUE(crcs.contains(crc_text(*frame))) << "the screen is none of the seed's frames";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

TEST_F(desktop_test, a_scale_in_full_screen_says_what_it_sizes_and_the_run_goes_on) {
    start_program({"--scale", "1"});
    ASSERT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); }));
    ASSERT_TRUE(frames_go_on(3));
    const std::string note = program_stderr();
    EXPECT_EQ(note,
              "ifsdrift: full screen shows the largest whole scale that fits; --scale 1 sizes the window "
              "(--window, or Alt+Enter)\n");
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

TEST_F(desktop_test, a_window_at_scale_one_shows_a_frame_of_the_seed) {
    const int seed = 40000;
    start_program({"--window", "--scale", "1", "--fps", "10"}, seed);
    EXPECT_TRUE(window_size_is(640, 480));
    const std::optional<std::vector<std::uint8_t>> frame = window_frame();
    ASSERT_TRUE(frame) << "the window holds something other than the eight shades";
    EXPECT_TRUE(frame_crcs(seed, 10 * 60, scratch_).contains(crc_text(*frame)));
}

TEST_F(desktop_test, command_keys_and_shift_alone_keep_it_running_and_another_letter_ends_it) {
    start_program({"--window", "--scale", "1", "--stats"});
    for (const char* key : {"shift", "1", "e", "n", "Shift_R", "Caps_Lock"}) {
        SCOPED_TRACE(key);
        press(key);
        EXPECT_TRUE(frames_go_on(3));
        ASSERT_TRUE(program_->running());
    }
    press("z");
    EXPECT_EQ(program_->wait_exit(), 0);
    EXPECT_NE(program_stderr().find("frames drawn: "), std::string::npos) << program_stderr();
}

TEST_F(desktop_test, alt_enter_toggles_full_screen_and_never_reaches_the_program) {
    start_program({"--window", "--scale", "1"});
    press("alt+Return");
    EXPECT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); })) << "not full screen";
    press("alt+Return");
    EXPECT_TRUE(eventually([this] { return window_size_is(640, 480); })) << "the window's own size is not back";
    EXPECT_TRUE(frames_go_on(3));
    EXPECT_TRUE(program_->running()) << "Alt+Enter reached the program, which ends on any other key";
}

// The ways to end it, and the exit status each gives.
enum class way { function_key, close_window, ctrl_c, ctrl_break, sigint, sigterm, sighup };
struct ending {
    const char* name;
    way how;
    int status;
};
const ending endings[] = {
    {"a_function_key", way::function_key, 0}, {"closing_the_window", way::close_window, 0},
    {"ctrl_c", way::ctrl_c, 130},             {"ctrl_break", way::ctrl_break, 130},
    {"sigint", way::sigint, 130},             {"sigterm", way::sigterm, 143},
    {"sighup", way::sighup, 129},
};

void PrintTo(const ending& e, std::ostream* out) { *out << e.name; }

class desktop_ending_test : public desktop_test, public ::testing::WithParamInterface<ending> {};

TEST_P(desktop_ending_test, ends_it_with_its_exit_status) {
    const ending& e = GetParam();
    start_program({"--window", "--scale", "1"});
    ASSERT_TRUE(frames_go_on(2));
    switch (e.how) {
    case way::function_key: press("F1"); break;
    case way::close_window: close_window(); break;
    case way::ctrl_c: press("ctrl+c"); break;
    case way::ctrl_break: press("ctrl+Pause"); break;
    case way::sigint: program_->signal(SIGINT); break;
    case way::sigterm: program_->signal(SIGTERM); break;
    case way::sighup: program_->signal(SIGHUP); break;
    }
    EXPECT_EQ(program_->wait_exit(), e.status) << program_stderr();
}

INSTANTIATE_TEST_SUITE_P(all, desktop_ending_test, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<ending>& info) { return std::string(info.param.name); });

TEST_F(desktop_test, an_allocation_failure_closes_the_window_and_gives_the_message) {
    for (const auto& [failing, message] : {std::pair{"1", "Could not allocate video buffer."},
                                          std::pair{"3", "Could not allocate rand_table."}}) {
        std::vector<std::string> env = environment(1);
        env.push_back(std::string("IFSDRIFT_TEST_FAIL_ALLOCATION=") + failing);
        child_process program;
        ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP, "--window", "--scale", "1"}, env, scratch_ + "/alloc-out.txt",
                                  scratch_ + "/alloc-err.txt"));
        EXPECT_EQ(program.wait_exit(), 1) << failing;
        EXPECT_EQ(read_file(scratch_ + "/alloc-out.txt"), message) << "exactly the message, flushed";
        EXPECT_EQ(find_window(DefaultRootWindow(x_)), 0u) << "the window is gone";
    }
}

TEST_F(desktop_test, unpaced_frames_outnumber_the_frames_shown) {
    start_program({"--window", "--scale", "1", "--fps", "0", "--stats"});
    ASSERT_TRUE(frames_go_on(3));
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0);
    unsigned long long drawn = 0;
    unsigned long long shown = 0;
    const std::string report = program_stderr();
    ASSERT_EQ(std::sscanf(report.c_str(), "frames drawn: %llu, shown: %llu", &drawn, &shown), 2) << report;
    EXPECT_GT(drawn, shown);
}

// Without an X server: no window, nothing else.
TEST(desktop_command_line, no_display_is_one_line_and_status_1) {
    char pattern[] = "/tmp/ifsdrift-desktop-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string err = std::string(pattern) + "/err.txt";
    child_process program;
    ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP},
                              environment_with({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                                                {"SDL_VIDEODRIVER", std::nullopt}}),
                              "/dev/null", err));
    EXPECT_EQ(program.wait_exit(), 1);
    const std::string message = read_file(err);
    EXPECT_NE(message.find("no display"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

// What a run of ifsdrift printed and how it ended, without a display.
struct command_line_run {
    int status = -1;
    std::string out, err;
};

command_line_run run_without_display(std::vector<std::string> arguments) {
    char pattern[] = "/tmp/ifsdrift-desktop-test-XXXXXX";
    command_line_run run;
    if (mkdtemp(pattern) == nullptr) return run;
    const std::string directory = pattern;
    arguments.insert(arguments.begin(), IFSDRIFT_DESKTOP);
    child_process program;
    if (program.start(arguments,
                      environment_with({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                                        {"SDL_VIDEODRIVER", std::nullopt}}),
                      directory + "/out.txt", directory + "/err.txt")) {
        run.status = program.wait_exit().value_or(-1);
    }
    run.out = read_file(directory + "/out.txt");
    run.err = read_file(directory + "/err.txt");
    std::system(("rm -rf '" + directory + "'").c_str());
    return run;
}

std::string shown(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments) text += " [" + a + "]";
    return text;
}

// Spellings that must be taken: each ends in --version, which the program
// answers only once the whole command line has read well.
TEST(desktop_command_line, good_spellings_are_taken) {
    const std::vector<std::vector<std::string>> cases = {
        {"--fps=30"}, {"--fps", "30"}, {"-fps", "30"}, {"-fps=30"}, {"--fps", "0"},
        {"--window"}, {"-window"}, {"--scale", "2"}, {"-scale=64"}, {"--terminal"}, {"-terminal"},
        {"--colors=256"}, {"-colors", "truecolor"}, {"--colors", "24bit"}, {"--stats"}, {"-stats"},
        {"--root"}, {"-root"}, {"--window-id", "0x2a"}, {"-window-id", "42"}, {"-window-id=0x2A"},
    };
    for (std::vector<std::string> arguments : cases) {
        arguments.push_back("--version");
        const command_line_run run = run_without_display(arguments);
        EXPECT_EQ(run.status, 0) << shown(arguments) << ": " << run.err;
        EXPECT_EQ(run.out.rfind("ifsdrift ", 0), 0u) << shown(arguments) << ": " << run.out;
        EXPECT_EQ(run.err, "") << shown(arguments);
    }
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--version", "--"}, {"-version"}, {"--help"}, {"-help"}, {"-h"}}) {
        const command_line_run run = run_without_display(arguments);
        EXPECT_EQ(run.status, 0) << shown(arguments) << ": " << run.err;
        EXPECT_NE(run.out, "") << shown(arguments);
    }
}

// A usage error: one line naming the problem, one pointing to --help,
// nothing on standard output, status 2.
TEST(desktop_command_line, a_usage_error_is_one_line_and_a_pointer_to_help_and_status_2) {
    struct usage_case {
        std::vector<std::string> arguments;
        const char* problem;  // the first line, after "ifsdrift: "
    };
    const usage_case cases[] = {
        {{"--fps"}, "option '--fps' needs a value"},
        {{"-fps"}, "option '-fps' needs a value"},
        {{"--fps="}, "--fps: '' is not a whole number from 0 to 1000"},
        {{"--fps=abc"}, "--fps: 'abc' is not a whole number from 0 to 1000"},
        {{"-fps", "-5"}, "-fps: '-5' is not a whole number from 0 to 1000"},
        {{"--fps", "1001"}, "--fps: '1001' is not a whole number from 0 to 1000"},
        {{"--scale", "0"}, "--scale: '0' is not a whole number from 1 to 64"},
        {{"-scale=65"}, "-scale: '65' is not a whole number from 1 to 64"},
        {{"--colors", "16"}, "--colors: '16' is not auto, truecolor or 256"},
        {{"--window-id", "0"}, "--window-id: '0' is not an X window ID"},
        {{"--window=yes"}, "option '--window' takes no value"},
        {{"-root=1"}, "option '-root' takes no value"},
        {{"-x"}, "unknown option '-x'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-frobnicate"}, "unknown option '-frobnicate'"},
        {{"---fps", "30"}, "unknown option '---fps'"},
        {{"-"}, "unexpected argument '-'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"--window", "--", "x"}, "unexpected argument 'x'"},
        // A line end or an escape in an argument cannot break the line.
        {{"--fps", "1\n2\x1b[2J"}, "--fps: '1\\x0A2\\x1B[2J' is not a whole number from 0 to 1000"},
    };
    for (const usage_case& c : cases) {
        const command_line_run run = run_without_display(c.arguments);
        EXPECT_EQ(run.status, 2) << shown(c.arguments);
        EXPECT_EQ(run.err, "ifsdrift: " + std::string(c.problem) + "\nTry 'ifsdrift --help'.\n") << shown(c.arguments);
        EXPECT_EQ(run.out, "") << shown(c.arguments);
    }
}

}  // namespace
