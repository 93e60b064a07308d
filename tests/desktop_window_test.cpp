// ifsdrift on a desktop, end to end: the real binary on an X server of its
// own (Xvfb), driven with real key events and looked at through screenshots.
#include <X11/Xatom.h>

#include "desktop_e2e.hpp"
#include "hosts/common/host_options.hpp"

namespace {

// Proof that the picture is right comes by way of the seed. The screenshot is turned back into one
// colour index per program pixel, and that frame's CRC must be among those the renderer gives for
// the same seed.
TEST_F(desktop_test, full_screen_shows_a_frame_of_the_seed_sharp_and_centred_in_the_border) {
    const int seed = 1234;
    // With no options given the program opens in full screen.
    start_program({}, seed);
    ASSERT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); }))
        << "not full screen: " << window_attributes().width << " x " << window_attributes().height;
    // 1400 x 1000 holds the screen twice over, at (60, 20), in a black border.
    const int scale = 2;
    // For the 1400 x 1000 desktop: (1400 - 1280) / 2 = 60 and (1000 - 960) / 2 = 20, the place
    // fit_screen gives for that size.
    const int left = (screen_width - 640 * scale) / 2;
    const int top = (screen_height - 480 * scale) / 2;
    screenshot shot;
    std::optional<std::vector<std::uint8_t>> frame;
    // The window can have its full size before a frame is in it, so the shot is taken again until
    // it decodes and is not all black; a black frame would decode too, but prove nothing. The last
    // shot and frame are kept for the checks below, and the ASSERT makes it sound to dereference
    // the frame there.
    ASSERT_TRUE(eventually([&] {
        shot = take_screenshot(DefaultRootWindow(x_), screen_width, screen_height);
        frame = screen_indices(shot, left, top, scale);
        return frame && !all_black(*frame);
    })) << "no frame of eight shades in 2 x 2 squares at (60, 20)";
    // Counted and checked once, so that a wrong border gives one failure and not one for each of
    // its 1,400,000 - 1280 x 960 = 171,200 pixels.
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
    // 143 is 128 + 15, SIGTERM's number. An ordinary exit with 143 would give the same status, so
    // killed_by tells that the signal itself ended the process.
    EXPECT_EQ(program_->wait_exit(), 143);
    EXPECT_EQ(program_->killed_by(), SIGTERM);
}

// The option is not refused: the window still takes the desktop's size, frames go on, and one note
// on standard error tells where the scale does count.
TEST_F(desktop_test, a_scale_in_full_screen_says_what_it_sizes_and_the_run_goes_on) {
    start_program({"--scale", "1"});
    ASSERT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); }));
    ASSERT_TRUE(frames_go_on(3));
    // Read while the program runs, and compared whole, so the note must be out by the time frames
    // are coming and nothing else may stand beside it.
    const std::string note = program_stderr();
    EXPECT_EQ(note,
              "ifsdrift: full screen shows the largest whole scale that fits; --scale 1 sizes the window "
              "(--window, or Alt+Enter)\n");
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

TEST_F(desktop_test, a_window_at_scale_one_shows_a_frame_of_the_seed) {
    const int seed = 40000;
    // The frame rate and the count given to frame_crcs belong together: at 10 frames a second, 10
    // * 60 = 600 frames cover a minute of running. A higher rate here needs a higher count there,
    // or a late screenshot may show a frame beyond the set.
    start_program({"--window", "--scale", "1", "--fps", "10"}, seed);
    EXPECT_TRUE(window_size_is(640, 480));
    const std::optional<std::vector<std::uint8_t>> frame = window_frame();
    // Has to be an ASSERT: the next line dereferences the frame.
    ASSERT_TRUE(frame) << "the window holds something other than the eight shades";
    EXPECT_TRUE(frame_crcs(seed, 10 * 60, scratch_).contains(crc_text(*frame)));
}

TEST_F(desktop_test, command_keys_and_shift_alone_keep_it_running_and_another_letter_ends_it) {
    start_program({"--window", "--scale", "1", "--stats"});
    // The keys go to one and the same run, so each is pressed on top of what the earlier ones did.
    // Caps_Lock comes last so that the letters before it are typed with the lock off.
    for (const char* key : {"shift", "1", "e", "n", "Shift_R", "Caps_Lock"}) {
        SCOPED_TRACE(key);
        press(key);
        // Checks that pictures still change, which a process that is alive but stuck would not
        // show. The ASSERT after it stops at the first key that ended the program, with the key's
        // name from the trace.
        EXPECT_TRUE(frames_go_on(3));
        ASSERT_TRUE(program_->running());
    }
    press("z");
    EXPECT_EQ(program_->wait_exit(), 0);
    EXPECT_NE(program_stderr().find("frames drawn: "), std::string::npos) << program_stderr();
}

// Since an ordinary key ends the program, an Enter passed on to it would show as a run that is
// over; that is why the test ends by checking frames and the process.
TEST_F(desktop_test, alt_enter_toggles_full_screen_and_never_reaches_the_program) {
    start_program({"--window", "--scale", "1"});
    press("alt+Return");
    // The new size is waited for before the second press, so the two toggles do not overlap.
    EXPECT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); })) << "not full screen";
    press("alt+Return");
    EXPECT_TRUE(eventually([this] { return window_size_is(640, 480); })) << "the window's own size is not back";
    EXPECT_TRUE(frames_go_on(3));
    EXPECT_TRUE(program_->running()) << "Alt+Enter reached the program, which ends on any other key";
}

// The ways to end it from the window, and the exit status each gives (the
// breaks are keys, not signals: an exit with 130).
enum class way { function_key, close_window, ctrl_c, ctrl_break };
// The name serves twice: PrintTo shows it in a failure, and it becomes the end of the test's name.
// GoogleTest therefore needs it to be unique in the table and made of letters, digits and
// underscores.
struct ending {
    const char* name;
    way how;
    int status;
};
// 130 is 128 + 2, what a shell reports for a process ended by SIGINT; here the program exits with
// that number by itself.
const ending endings[] = {
    {"a_function_key", way::function_key, 0}, {"closing_the_window", way::close_window, 0},
    {"ctrl_c", way::ctrl_c, 130},             {"ctrl_break", way::ctrl_break, 130},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the struct's raw bytes, pointers included.
void PrintTo(const ending& e, std::ostream* out) { *out << e.name; }

// desktop_test is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test base.
class desktop_ending_test : public desktop_test, public ::testing::WithParamInterface<ending> {};

TEST_P(desktop_ending_test, ends_it_with_its_exit_status) {
    const ending& e = GetParam();
    start_program({"--window", "--scale", "1"});
    // Waits for running frames, so that the ending meets the main loop and not the start-up.
    ASSERT_TRUE(frames_go_on(2));
    // There is no default: a new way needs its own case here, or nothing would be sent and
    // wait_exit would be waiting for a program that has no reason to end.
    switch (e.how) {
    case way::function_key: press("F1"); break;
    case way::close_window: close_window(); break;
    case way::ctrl_c: press("ctrl+c"); break;
    case way::ctrl_break: press("ctrl+Pause"); break;
    }
    EXPECT_EQ(program_->wait_exit(), e.status) << program_stderr();
    EXPECT_EQ(program_->killed_by(), 0);
}

// The last argument replaces GoogleTest's running numbers, giving names such as
// all/desktop_ending_test.ends_it_with_its_exit_status/ctrl_c.
INSTANTIATE_TEST_SUITE_P(all, desktop_ending_test, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<ending>& info) { return std::string(info.param.name); });

// Every signal that ends the process: the window closes, with --stats the
// figures are written, and the process ends by that signal.
class desktop_signal_test : public desktop_test, public ::testing::WithParamInterface<ifsdrift::test::fatal_signal> {};

// The signals come from the shared list fatal_signals(), so one added there is tried here without
// a change to this test.
TEST_P(desktop_signal_test, closes_the_window_and_ends_by_that_signal) {
    const int signal_number = GetParam().number;
    start_program({"--window", "--scale", "1", "--stats"});
    ASSERT_TRUE(frames_go_on(2));
    end_by_signal(signal_number);
    EXPECT_EQ(find_window(DefaultRootWindow(x_)), 0u) << "the window is still there";
}

INSTANTIATE_TEST_SUITE_P(all, desktop_signal_test, ::testing::ValuesIn(ifsdrift::test::fatal_signals()),
                         ifsdrift::test::fatal_signal_test_name);

TEST_F(desktop_test, an_allocation_failure_closes_the_window_and_gives_the_message) {
    // The first of each pair goes into IFSDRIFT_TEST_FAIL_ALLOCATION and picks the allocation that
    // fails: 1 gives the video buffer's message, 3 the rand_table's. The numbers follow the order
    // in which the program allocates, so a change to that order shows here.
    for (const auto& [failing, message] : {std::pair{"1", "Could not allocate video buffer."},
                                          std::pair{"3", "Could not allocate rand_table."}}) {
        std::vector<std::string> env = environment(1);
        env.push_back(std::string("IFSDRIFT_TEST_FAIL_ALLOCATION=") + failing);
        child_process program;
        ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP, "--window", "--scale", "1"}, env, scratch_ + "/alloc-out.txt",
                                  scratch_ + "/alloc-err.txt"));
        EXPECT_EQ(program.wait_exit(), 1) << failing;
        // The message goes to standard output with no line end after it; the comparison is exact,
        // so an added newline would fail.
        EXPECT_EQ(read_file(scratch_ + "/alloc-out.txt"), message) << "exactly the message, flushed";
        EXPECT_EQ(find_window(DefaultRootWindow(x_)), 0u) << "the window is gone";
    }
}

TEST_F(desktop_test, unpaced_frames_outnumber_the_frames_shown) {
    // --fps 0 takes the pacing away: frames are drawn faster than they are put on the display, and
    // the two figures of --stats must part.
    start_program({"--window", "--scale", "1", "--fps", "0", "--stats"});
    ASSERT_TRUE(frames_go_on(3));
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0);
    unsigned long long drawn = 0;
    unsigned long long shown = 0;
    const std::string report = program_stderr();
    // Reading starts at the first character, so the report must be the first thing on standard
    // error. The 2 counts the numbers converted; text after the second one is not looked at.
    ASSERT_EQ(std::sscanf(report.c_str(), "frames drawn: %llu, shown: %llu", &drawn, &shown), 2) << report;
    EXPECT_GT(drawn, shown);
}

// A pause is no frame interval: --stats keeps its time apart.
TEST_F(desktop_test, stats_leave_a_pause_out_of_the_intervals_and_say_how_long_it_was) {
    start_program({"--window", "--scale", "1", "--stats"});
    ASSERT_TRUE(frames_go_on(3));
    press("Pause");
    // This sleep is the length of the pause that the figures are checked against below.
    std::this_thread::sleep_for(2s);
    press("space");  // ends the pause, and never reaches the program
    ASSERT_TRUE(frames_go_on(3));
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0);
    const std::string report = program_stderr();
    double max_ms = 0;
    double paused_ms = 0;
    // The two figures are found by the words before them, so the rest of the report may change
    // without breaking the test. Both positions are checked before use, as npos added to the
    // pointer would point outside the text.
    const std::size_t max_at = report.find("max ");
    const std::size_t paused_at = report.find(", paused ");
    ASSERT_NE(max_at, std::string::npos) << report;
    ASSERT_NE(paused_at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + max_at, "max %lf ms", &max_ms), 1) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + paused_at, ", paused %lf ms", &paused_ms), 1) << report;
    // The keys came 2 s apart; the program saw them within a second of that.
    EXPECT_GT(paused_ms, 1000) << report;
    // Had the pause been counted as an interval, the longest interval would be at least as long as
    // the pause, about 2000 ms. Kept apart, it is the longest real gap between frames, which at 60
    // a second is normally near 17 ms.
    EXPECT_LT(max_ms, paused_ms) << report;
}

// Another client ends what the program draws in: the window is destroyed
// (xdotool windowclose for its own window, XDestroyWindow for a
// screensaver's), or the X server dies. Either ends it at once, with one line
// on standard error and the status for it, in both modes.
enum class x_fault_way { destroy_window, kill_server };
struct x_ending {
    const char* name;
    bool own_window;  // else a screensaver's window, given with --window-id
    x_fault_way how;
    int status;
    // Only a part of the line: the test checks the "ifsdrift: " before it, and the name of the
    // window or display, separately.
    const char* message;
};
// Both faults under both kinds of window. The status depends on the fault alone: a destroyed
// window is an ordinary end with 0, a lost server is a failure with 1.
const x_ending x_endings[] = {
    {"own_window_destroyed", true, x_fault_way::destroy_window, 0, "was destroyed by another program"},
    {"x_server_killed_under_own_window", true, x_fault_way::kill_server, 1, "lost the connection to the X display "},
    {"screensaver_window_destroyed", false, x_fault_way::destroy_window, 0, "was destroyed by another program"},
    {"x_server_killed_under_the_screensaver", false, x_fault_way::kill_server, 1,
     "lost the connection to the X display "},
};
void PrintTo(const x_ending& e, std::ostream* out) { *out << e.name; }

class desktop_x_fault_test : public desktop_test, public ::testing::WithParamInterface<x_ending> {};

TEST_P(desktop_x_fault_test, ends_it_with_one_line_and_its_status) {
    const x_ending& e = GetParam();
    if (e.own_window) {
        start_program({"--window", "--scale", "1"});
        ASSERT_TRUE(frames_go_on(2));
    } else {
        make_host_window(320, 240);  // smaller than the screen
        // make_host_window has set window_ to the window it made, and its number is handed over in
        // decimal; the program's message names the same window in hexadecimal.
        start_hosted({"--window-id", std::to_string(window_)}, {}, 1);
        ASSERT_TRUE(eventually([&] { return drawn_in_host_window(320, 240); })) << "nothing drawn; stderr: " << program_stderr();
    }
    char window_id[32];
    // Written as the program writes it, so that it can be searched for in the message: window 42
    // becomes 0x2a.
    std::snprintf(window_id, sizeof window_id, "0x%lx", static_cast<unsigned long>(window_));
    if (e.how == x_fault_way::kill_server) {
        // From here on this branch must leave x_ alone: its connection is dead, and Xlib's default
        // answer to a lost connection is to end the calling process, which is the test. The checks
        // below use the child process, its output and display_name_ alone.
        kill_x_server();
    } else if (e.own_window) {
        // The program's own window is destroyed from outside by xdotool, a separate X client.
        ASSERT_EQ(run_command({"xdotool", "windowclose", std::to_string(window_)}, environment()), 0);
    } else {
        XDestroyWindow(x_, window_);
        // XDestroyWindow only puts the request into Xlib's buffer. XSync sends it and waits until
        // the server has handled it; without that the request could sit in the buffer while
        // wait_exit waits for its effect.
        XSync(x_, False);
    }
    EXPECT_EQ(program_->wait_exit(), e.status) << program_stderr();
    const std::string message = program_stderr();
    // One newline in all: neither a second message nor an unfinished line passes.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // rfind from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(message.rfind("ifsdrift: ", 0), 0u) << message;
    EXPECT_NE(message.find(e.message), std::string::npos) << message;
    // The line must name what was lost: the display when the server died, else the window's ID.
    const std::string named = e.how == x_fault_way::kill_server ? display_name_ : std::string(window_id);
    EXPECT_NE(message.find(named), std::string::npos) << "names " << named << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(all, desktop_x_fault_test, ::testing::ValuesIn(x_endings),
                         [](const ::testing::TestParamInfo<x_ending>& info) { return std::string(info.param.name); });

// A display server that stops answering (stopped here; an ssh -X link gone
// dead looks the same) holds the program inside a call to it: a stop signal
// still ends it by that signal, with the replay written whole and the
// --stats figures said; in its own window and as a screensaver alike.
TEST_F(desktop_test, a_stopped_x_server_does_not_hold_a_stop_signal) {
    for (const bool own_window : {true, false}) {
        SCOPED_TRACE(own_window ? "its own window" : "a screensaver's window");
        // Two files, so that the second pass cannot pass on the replay the first one left.
        const std::string record = scratch_ + (own_window ? "/own.replay" : "/hosted.replay");
        if (own_window) {
            start_program({"--window", "--scale", "1", "--stats", "--record", record});
            ASSERT_TRUE(frames_go_on(3));
            // Puts a key press in the middle of the run being recorded; e is a command key, so the
            // program goes on.
            press("e");
            ASSERT_TRUE(frames_go_on(3));
        } else {
            make_host_window(320, 240);
            start_hosted({"--window-id", std::to_string(window_), "--stats", "--record", record}, {}, 1);
            ASSERT_TRUE(eventually([&] { return drawn_in_host_window(320, 240); }))
                << "nothing drawn; stderr: " << program_stderr();
        }
        // The server is started again by the inner block's end: the unique_ptr there owns nothing,
        // and its deleter just sends SIGCONT, also when a failed ASSERT leaves the test early. The
        // second pass opens its windows on the same server and needs it running.
        xvfb_.signal(SIGSTOP);
        {
            // The server goes on whatever happens here.
            const std::unique_ptr<child_process, void (*)(child_process*)> resumed(&xvfb_,
                                                                                   [](child_process* x) { x->signal(SIGCONT); });
            std::this_thread::sleep_for(500ms);  // the program is held at its next present
            program_->signal(SIGTERM);
            // Waited for while the server is still stopped. Moved behind the block, the check
            // would pass even if the program had hung until the server answered again.
            ASSERT_EQ(program_->wait_exit(), 128 + SIGTERM) << program_stderr();
        }
        EXPECT_EQ(program_->killed_by(), SIGTERM);
        EXPECT_NE(program_stderr().find("frames drawn: "), std::string::npos) << program_stderr();
        // The renderer plays the file back, and its status 0 is the evidence that the replay was
        // finished and not cut off; on a failure the file's text is printed.
        EXPECT_EQ(run_command({IFSDRIFT_RENDER, "--replay", record, "--trace"}, environment_with({})), 0)
            << read_file(record);
    }
}

// A window manager that tells the frame as sides no frame has (-100000
// each, as a broken or hostile one may): the frame counts as unknown, and
// the window opens as where none is told, at the default scale.
TEST_F(desktop_test, a_frame_told_with_absurd_sides_counts_as_none) {
    // The test answers for a window manager that tells frames.
    const Window root = DefaultRootWindow(x_);
    // The two halves of the exchange: the program sends the first as a client message about its
    // window, and the answer is the second, a property set on that window.
    const Atom request = XInternAtom(x_, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(x_, "_NET_FRAME_EXTENTS", False);
    // Says on the root window that frame requests are supported, as a window manager would. For
    // format 32 Xlib takes an array of longs, which an Atom fits, whatever the size of a long.
    XChangeProperty(x_, root, XInternAtom(x_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&request), 1);
    // Client messages for a window manager are sent to the root window and reach those clients
    // that selected its substructure events; without this the request would not arrive here.
    XSelectInput(x_, root, SubstructureNotifyMask);
    // Property and event selection must be in force at the server before the program starts, or it
    // could ask before anyone listens.
    XSync(x_, False);
    // Started directly, since the test has to answer the request while the program is starting and
    // can look for the window only after that.
    program_ = std::make_unique<child_process>();
    ASSERT_TRUE(program_->start({IFSDRIFT_DESKTOP, "--window"}, environment(1), scratch_ + "/out.txt", scratch_ + "/err.txt"));
    bool answered = false;
    ASSERT_TRUE(eventually([&] {
        // XPending keeps XNextEvent from blocking when the queue is empty, so the outer wait keeps
        // its time limit. Events of other kinds are taken off and passed over.
        while (XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type != ClientMessage || event.xclient.message_type != request) continue;
            // Longs for the same reason as above: format 32 means an array of long in Xlib, so an
            // int array would be read wrongly where long has 64 bits.
            const long sides[4] = {-100000, -100000, -100000, -100000};
            XChangeProperty(x_, event.xclient.window, extents, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(sides), 4);
            XFlush(x_);
            answered = true;
        }
        // Also stops when the program has ended, so that an early failure is told at once, with
        // its standard error, by the check for the window below.
        return answered || !program_->running();
    }));
    ASSERT_TRUE(eventually([&] { return (window_ = find_window(root)) != 0 || !program_->running(); }));
    ASSERT_NE(window_, 0u) << program_stderr();
    // Scale 1 is the choice for an unknown frame on 1400 x 1000: scale 2 needs 960 lines and 64
    // for a title bar, 1024 in all, more than 1000. A believable thin frame would have given scale
    // 2.
    EXPECT_TRUE(window_size_is(640, 480)) << window_attributes().width << " x " << window_attributes().height;
    EXPECT_TRUE(frames_go_on(2));
    EXPECT_EQ(program_stderr(), "");
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 128 + SIGTERM);
}

// The window for a scale: centred where it fits; at the desktop's top left
// where it is larger (never above it); reduced, saying so, where no window
// can be that large.
struct window_sizing {
    const char* name;
    int scale;
    int width;
    int height;
    int x;
    int y;
    const char* message;  // nullptr: nothing on standard error
};
// Fitting: (1400 - 640) / 2 = 380 and (1000 - 480) / 2 = 260. Scale 3 is 1920 x 1440, larger than
// the desktop both ways, so it starts at 0, 0. For scale 64 the width decides: 16384 / 640 is
// 25.6, so 25, and the window is 16000 x 12000.
const window_sizing window_sizings[] = {
    {"fitting_is_centred", 1, 640, 480, (1400 - 640) / 2, (1000 - 480) / 2, nullptr},
    {"larger_than_the_screen_starts_at_its_top_left", 3, 1920, 1440, 0, 0, nullptr},
    {"larger_than_a_window_can_be_is_reduced", 64, 16000, 12000, 0, 0,
     "ifsdrift: a window at --scale 64 would be 40960 x 30720, larger than a window can be (16384 x 16384); "
     "using --scale 25\n"},
};
void PrintTo(const window_sizing& w, std::ostream* out) { *out << w.name; }

class desktop_window_size_test : public desktop_test, public ::testing::WithParamInterface<window_sizing> {};

TEST_P(desktop_window_size_test, is_placed_on_the_desktop_or_reduced_saying_so) {
    const window_sizing& w = GetParam();
    // The reduced window still has 16000 x 12000 = 192 million pixels, and ten frames a second ask
    // far less of the machine than sixty.
    start_program({"--window", "--scale", std::to_string(w.scale), "--fps", "10"});
    EXPECT_TRUE(eventually([&] { return window_size_is(w.width, w.height); }))
        << window_attributes().width << " x " << window_attributes().height;
    int x = -1;
    int y = -1;
    Window child = 0;
    // Turns the window's own corner into desktop coordinates. The position in the window's
    // attributes is relative to its parent, which need not be the root window.
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, w.x);
    EXPECT_EQ(y, w.y);
    EXPECT_TRUE(program_->running());
    // The null pointer is replaced first, because comparing a std::string with one is undefined.
    EXPECT_EQ(program_stderr(), w.message != nullptr ? w.message : "");
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

INSTANTIATE_TEST_SUITE_P(all, desktop_window_size_test, ::testing::ValuesIn(window_sizings),
                         [](const ::testing::TestParamInfo<window_sizing>& info) { return std::string(info.param.name); });

// Without a display to reach: no window, one line that says which display
// could not be had, and status 1. The X display named is one no server has.
struct unreachable_display {
    const char* name;
    // A variable with nullopt is taken out of the child's environment, so that what the test
    // itself runs under does not leak in; one with a value is set to it.
    std::map<std::string, std::optional<std::string>> environment;
    std::string message;
};
const unreachable_display unreachable_displays[] = {
    {"none_set",
     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
     "ifsdrift: no display to open (is DISPLAY or WAYLAND_DISPLAY set?); try --terminal in a terminal\n"},
    {"x_display_unreachable",
     {{"DISPLAY", ":65534"}, {"WAYLAND_DISPLAY", std::nullopt}},
     "ifsdrift: cannot open the X display ':65534' (DISPLAY); try --terminal in a terminal\n"},
    {"x_display_with_control_characters",
     {{"DISPLAY", "\x1b]0;x\x07:65534"}, {"WAYLAND_DISPLAY", std::nullopt}},
     "ifsdrift: cannot open the X display '\\x1B]0;x\\x07:65534' (DISPLAY); try --terminal in a terminal\n"},
    {"x_display_with_c1_and_bidirectional_controls",
     {{"DISPLAY", "\u009b2J\u202e:65534"}, {"WAYLAND_DISPLAY", std::nullopt}},
     "ifsdrift: cannot open the X display '\\u009B2J\\u202E:65534' (DISPLAY); try --terminal in a terminal\n"},
    {"x_display_very_long",
     {{"DISPLAY", std::string(100'000, 'x')}, {"WAYLAND_DISPLAY", std::nullopt}},
     "ifsdrift: cannot open the X display '" + std::string(64, 'x') + "... (100000 bytes)' (DISPLAY); try --terminal in a terminal\n"},
    {"wayland_display_without_runtime_dir",
     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", std::nullopt}},
     "ifsdrift: cannot open the Wayland display 'wayland-0' (WAYLAND_DISPLAY: XDG_RUNTIME_DIR is not set); "
     "try --terminal in a terminal\n"},
    {"wayland_display_without_socket",
     {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"}},
     "ifsdrift: cannot open the Wayland display '/nonexistent/wayland-0' (WAYLAND_DISPLAY: no socket "
     "'/nonexistent/wayland-0'); try --terminal in a terminal\n"},
    {"neither_display_reachable",
     {{"DISPLAY", ":65534"}, {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"}},
     "ifsdrift: cannot open the X display ':65534' (DISPLAY) nor the Wayland display '/nonexistent/wayland-0' "
     "(WAYLAND_DISPLAY: no socket '/nonexistent/wayland-0'); try --terminal in a terminal\n"},
    {"garbage_xscreensaver_window",
     {{"DISPLAY", ":65534"}, {"XSCREENSAVER_WINDOW", "0x12zz"}},
     "ifsdrift: XSCREENSAVER_WINDOW is '0x12zz', which is not an X window ID\n"},
};
void PrintTo(const unreachable_display& u, std::ostream* out) { *out << u.name; }

// Needs no X server, so it does not build on desktop_test.
class desktop_no_display_test : public ::testing::TestWithParam<unreachable_display> {};

TEST_P(desktop_no_display_test, is_one_line_naming_it_and_status_1) {
    char pattern[] = "/tmp/ifsdrift-desktop-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string err = std::string(pattern) + "/err.txt";
    std::map<std::string, std::optional<std::string>> changes = GetParam().environment;
    // emplace adds a key only where the row has none. The row with XSCREENSAVER_WINDOW set to
    // 0x12zz keeps its value, while the others run without the variable; assigning here would wipe
    // out what that row tests.
    changes.emplace("SDL_VIDEODRIVER", std::nullopt);
    changes.emplace("XSCREENSAVER_WINDOW", std::nullopt);
    child_process program;
    ASSERT_TRUE(program.start({IFSDRIFT_DESKTOP}, environment_with(changes), "/dev/null", err));
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_EQ(read_file(err), GetParam().message);
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(all, desktop_no_display_test, ::testing::ValuesIn(unreachable_displays),
                         [](const ::testing::TestParamInfo<unreachable_display>& info) {
                             return std::string(info.param.name);
                         });

// What a run of ifsdrift printed and how it ended, without a display.
struct command_line_run {
    // Outside the range of exit statuses, 0 to 255, so a run that could not be started or waited
    // for fails the comparison with any expected status.
    int status = -1;
    std::string out, err;
};

// Takes its arguments by value because the program's path is put in front of them. Output goes to
// files in a folder of the run's own, read after the program has ended and before the folder is
// removed.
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
    // Brackets show where one argument ends: --fps 30 prints as [--fps] [30], --fps=30 as
    // [--fps=30], and an empty argument as [].
    for (const std::string& a : arguments) text += " [" + a + "]";
    return text;
}

// Spellings that must be taken: each ends in --version, which the program
// answers only once the whole command line has read well.
TEST(desktop_command_line, good_spellings_are_taken) {
    // Between them the cases mix one dash and two, a value after = or as the next argument, and
    // window IDs in decimal and in hexadecimal with either case of digit.
    const std::vector<std::vector<std::string>> cases = {
        {"--fps=30"}, {"--fps", "30"}, {"-fps", "30"}, {"-fps=30"}, {"--fps", "0"},
        {"--window"}, {"-window"}, {"--scale", "2"}, {"-scale=64"}, {"--terminal"}, {"-terminal"},
        {"--colors=256"}, {"-colors", "truecolor"}, {"--colors", "24bit"}, {"--stats"}, {"-stats"},
        {"--root"}, {"-root"}, {"--window-id", "0x2a"}, {"-window-id", "42"}, {"-window-id=0x2A"},
    };
    // Copied on purpose: --version is added to the copy, and the table stays as it is.
    for (std::vector<std::string> arguments : cases) {
        arguments.push_back("--version");
        const command_line_run run = run_without_display(arguments);
        EXPECT_EQ(run.status, 0) << shown(arguments) << ": " << run.err;
        EXPECT_EQ(run.out.rfind("ifsdrift ", 0), 0u) << shown(arguments) << ": " << run.out;
        EXPECT_EQ(run.err, "") << shown(arguments);
    }
    // These answer by themselves, so nothing is added to them; the first also shows that a closing
    // -- with nothing after it is accepted.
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
    // The limits are tried from both sides together with the good spellings: 0 is taken for --fps
    // and 1001 refused, 64 is taken for --scale and 0 and 65 refused. Messages repeat the option
    // as it was typed, -fps or --fps. After -- even --help is a plain argument.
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
        // Options that cannot go together, refused before any display is tried.
        {{"--record", "a", "--replay", "b"}, "--record and --replay cannot be given together"},
        {{"--root", "--window"}, "--root and --window cannot be given together"},
        {{"-root", "-terminal"}, "-root and -terminal cannot be given together"},
        {{"--window-id", "0x2a", "--scale", "2"}, "--window-id and --scale cannot be given together"},
        {{"--window", "--terminal"}, "--window and --terminal cannot be given together"},
        // A line end or an escape in an argument cannot break the line.
        {{"--fps", "1\n2\x1b[2J"}, "--fps: '1\\x0A2\\x1B[2J' is not a whole number from 0 to 1000"},
    };
    for (const usage_case& c : cases) {
        const command_line_run run = run_without_display(c.arguments);
        EXPECT_EQ(run.status, 2) << shown(c.arguments);
        // Compared whole, which also holds the output to two lines: the newline inside the last
        // case's argument must come out as the characters \x0A.
        EXPECT_EQ(run.err, "ifsdrift: " + std::string(c.problem) + "\nTry 'ifsdrift --help'.\n") << shown(c.arguments);
        EXPECT_EQ(run.out, "") << shown(c.arguments);
    }
}

}  // namespace

// Each option of ifsdrift --help begins a line of its own, so that none hides
// at the end of another's description.
TEST(desktop_command_line, help_gives_every_option_a_line_of_its_own) {
    // Works on the text itself and starts no program.
    std::vector<std::string> lines;
    std::istringstream help(ifsdrift::host::host_usage_text);
    for (std::string line; std::getline(help, line);) lines.push_back(line);
    for (const std::string option : {"--window", "--scale N", "--fps N", "--terminal", "--colors MODE", "--stats",
                                     "--seed S", "--record FILE", "--replay FILE", "--capture-dir DIR", "--root",
                                     "--window-id ID", "-h, --help", "--version"}) {
        const bool has_line = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            // The two spaces before and the one after are part of the match. The line for
            // --window-id ID cannot stand in for --window, since a dash follows there and not a
            // space, and an option named inside a description does not begin its line.
            return line.rfind("  " + option + " ", 0) == 0;
        });
        EXPECT_TRUE(has_line) << option;
    }
    // Keeps the help within a terminal 80 columns wide; size() counts bytes, which equals columns
    // for plain ASCII text.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
}
