// ifsdrift as a screensaver hack: drawing into a window that another program
// (here, the test) made, following its size, taking no keys, ending on
// SIGTERM; and how the window is named on the command line.
#include "desktop_e2e.hpp"

#include <regex>
#include <sstream>
#include "hosts/common/host_options.hpp"
#include "hosts/desktop/window_system.hpp"
#include "hosts/desktop/screen_layout.hpp"

namespace {

TEST(screensaver_window, comes_from_window_id_then_xscreensaver_window_then_root) {
    using ifsdrift::host::parse_host_options;
    const auto options = [](std::vector<std::string> arguments) {
        const auto parsed = parse_host_options(arguments);
        EXPECT_EQ(parsed.error, "");
        return parsed.options;
    };
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"--window-id", "0x2a"}), "0x99"), 42u);
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"--window-id=42", "--root"}), nullptr), 42u);
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"--root"}), "0X1F"), 31u);
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({}), "1234"), 1234u);
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"--root"}), ""), 0u) << "the root window";
    // A garbage XSCREENSAVER_WINDOW is refused before any of this, unless --window-id names the window.
    EXPECT_NE(ifsdrift::desktop::xscreensaver_window_error(options({"--root"}), "garbage"), "");
    EXPECT_NE(ifsdrift::desktop::xscreensaver_window_error(options({}), "0"), "");
    EXPECT_EQ(ifsdrift::desktop::xscreensaver_window_error(options({"--window-id", "7"}), "garbage"), "");
    EXPECT_EQ(ifsdrift::desktop::xscreensaver_window_error(options({}), ""), "") << "empty: not set";
    EXPECT_EQ(ifsdrift::desktop::xscreensaver_window_error(options({}), nullptr), "");
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"--window"}), nullptr), std::nullopt) << "not hosted";
    // The hacks' single-dash spellings.
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"-window-id", "0x10"}), nullptr), 16u);
    EXPECT_EQ(ifsdrift::desktop::screensaver_window(options({"-root"}), nullptr), 0u);
    for (const char* bad : {"", "0x", "0", "-5", "+5", "12a", "0xzz", "4294967296", "0x100000000", " 1"}) {
        EXPECT_NE(parse_host_options({"--window-id", bad}).error, "") << "'" << bad << "'";
    }
}

// Every option that xscreensaver's settings can pass from the hack's
// description, with each value its slider can give, reads well.
TEST(hosted_window, every_option_the_screensaver_description_passes_is_taken) {
    const std::string description = read_file(IFSDRIFT_TEST_DATA "/../../data/ifsdrift.xml");
    ASSERT_NE(description, "");
    const std::regex arg_attribute("arg=\"([^\"]*)\"");
    const std::regex numbers("(low|high|default)=\"([0-9]+)\"");
    int options = 0;
    std::istringstream tags(description);
    std::string tag;
    while (std::getline(tags, tag, '<')) {
        std::smatch arg;
        if (!std::regex_search(tag, arg, arg_attribute)) continue;
        std::vector<std::string> values{""};
        for (auto n = std::sregex_iterator(tag.begin(), tag.end(), numbers); n != std::sregex_iterator(); ++n) {
            values.push_back((*n)[2]);
        }
        for (const std::string& value : values) {
            std::string line = arg[1];
            const auto percent = line.find('%');
            if (percent != std::string::npos) {
                if (value.empty()) continue;
                line.replace(percent, 1, value);
            }
            std::vector<std::string> words;
            std::istringstream split(line);
            for (std::string word; split >> word;) words.push_back(word);
            EXPECT_EQ(ifsdrift::host::parse_host_options(words).error, "") << line;
            ++options;
        }
    }
    EXPECT_GE(options, 2) << "no arg= read from the description";
}

enum class naming { window_id_hex, window_id_decimal, xscreensaver_window, xscreensaver_window_and_root };
struct hosting {
    const char* name;
    naming how;
};
void PrintTo(const hosting& h, std::ostream* out) { *out << h.name; }

class hosted_test : public desktop_test {
protected:
    // Waits for a frame in a drawable of this size, at the whole scale that
    // fits it, with nothing but the border colour around it.
    std::optional<std::vector<std::uint8_t>> frame_in(Window drawable, int width, int height) {
        const ifsdrift::desktop::screen_rect fit = ifsdrift::desktop::fit_screen(width, height);
        const int scale = fit.width / 640;
        std::optional<std::vector<std::uint8_t>> frame;
        screenshot shot;
        const bool drawn = eventually([&] {
            shot = take_screenshot(drawable, width, height);
            frame = screen_indices(shot, fit.x, fit.y, scale);
            return frame && !all_black(*frame);
        });
        if (!drawn) return std::nullopt;
        int off_border = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                off_border += !inside && shot.at(x, y) != 0x000000;
            }
        }
        EXPECT_EQ(off_border, 0) << "border pixels not in the border colour";
        return frame;
    }
};

class hosted_naming_test : public hosted_test, public ::testing::WithParamInterface<hosting> {};

TEST_P(hosted_naming_test, draws_the_seed_into_the_window_it_is_given_and_follows_its_size) {
    const int seed = 2024;
    make_host_window(660, 500);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(window_));
    const std::string decimal = std::to_string(window_);
    switch (GetParam().how) {
    case naming::window_id_hex: start_hosted({"--window-id", hex}, {}, seed); break;
    case naming::window_id_decimal: start_hosted({"--window-id", decimal}, {}, seed); break;
    case naming::xscreensaver_window: start_hosted({}, {{"XSCREENSAVER_WINDOW", hex}}, seed); break;
    case naming::xscreensaver_window_and_root: start_hosted({"--root"}, {{"XSCREENSAVER_WINDOW", hex}}, seed); break;
    }
    const std::set<std::string> crcs = frame_crcs(seed, 60 * 60, scratch_);
    const auto small = frame_in(window_, 660, 500);
    ASSERT_TRUE(small) << "no frame of eight shades at (10, 10); stderr: " << program_stderr();
    EXPECT_TRUE(crcs.contains(crc_text(*small)));
    EXPECT_EQ(find_window(DefaultRootWindow(x_)), 0u) << "a window of its own besides";

    // Twice the size: the screen follows at scale 2.
    XResizeWindow(x_, window_, 1300, 980);
    XSync(x_, False);
    const auto large = frame_in(window_, 1300, 980);
    ASSERT_TRUE(large) << "the resized window shows no frame at scale 2";
    EXPECT_TRUE(crcs.contains(crc_text(*large)));

    // The keys are the screensaver's.
    press("z");
    EXPECT_TRUE(frames_go_on_in(1300, 980, 3));
    EXPECT_TRUE(program_->running());
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
    EXPECT_EQ(program_->killed_by(), SIGTERM) << "a screensaver logs an exit with 143 as abnormal";
}

INSTANTIATE_TEST_SUITE_P(all, hosted_naming_test,
                         ::testing::Values(hosting{"window_id_hex", naming::window_id_hex},
                                           hosting{"window_id_decimal", naming::window_id_decimal},
                                           hosting{"xscreensaver_window", naming::xscreensaver_window},
                                           hosting{"xscreensaver_window_and_root", naming::xscreensaver_window_and_root}),
                         [](const ::testing::TestParamInfo<hosting>& info) { return std::string(info.param.name); });

TEST_F(hosted_test, root_draws_on_the_root_window) {
    const int seed = 99;
    start_hosted({"--root"}, {}, seed);
    const auto frame = frame_in(DefaultRootWindow(x_), screen_width, screen_height);
    ASSERT_TRUE(frame) << program_stderr();
    EXPECT_TRUE(frame_crcs(seed, 60 * 60, scratch_).contains(crc_text(*frame)));
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
    EXPECT_EQ(program_->killed_by(), SIGTERM);
}

// Every signal that ends the process ends it by that signal, promptly from
// the wait for X events too, and leaves the owner's window as it is.
class hosted_signal_test : public hosted_test, public ::testing::WithParamInterface<ifsdrift::test::fatal_signal> {};

TEST_P(hosted_signal_test, ends_by_that_signal_and_leaves_the_window) {
    const int signal_number = GetParam().number;
    make_host_window(660, 500);
    start_hosted({"--window-id", std::to_string(window_), "--stats"}, {}, 1);
    ASSERT_TRUE(frame_in(window_, 660, 500)) << program_stderr();
    end_by_signal(signal_number);
    EXPECT_EQ(window_attributes().map_state, IsViewable) << "the owner's window is gone";
}

INSTANTIATE_TEST_SUITE_P(all, hosted_signal_test, ::testing::ValuesIn(ifsdrift::test::fatal_signals()),
                         ifsdrift::test::fatal_signal_test_name);

// The owner makes its window as large as X allows: the picture stays the
// size that a screen can show, centred in the window, and so does the memory.
long peak_resident_kb(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(hosted_test, a_window_made_huge_keeps_the_picture_and_the_memory_screen_sized) {
    const int seed = 31;
    make_host_window(660, 500);
    start_hosted({"--window-id", std::to_string(window_)}, {}, seed);
    ASSERT_TRUE(frame_in(window_, 660, 500)) << program_stderr();
    // Placed so that its middle is the screen's: what can be seen of it is
    // where full screen puts the picture, in the border.
    constexpr int huge = 32767;
    const ifsdrift::desktop::screen_rect fit = ifsdrift::desktop::fit_screen(screen_width, screen_height);
    XMoveResizeWindow(x_, window_, fit.x - (huge - fit.width) / 2, fit.y - (huge - fit.height) / 2, huge, huge);
    XSync(x_, False);
    const auto frame = frame_in(DefaultRootWindow(x_), screen_width, screen_height);
    ASSERT_TRUE(frame) << "no frame in the middle of the huge window; stderr: " << program_stderr();
    EXPECT_TRUE(frame_crcs(seed, 60 * 60, scratch_).contains(crc_text(*frame)));
    const long peak_kb = peak_resident_kb(program_->pid());
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 200 * 1024) << "the whole window's pixels would be 4 GiB";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

// Every depth an X server offers: TrueColor at 15, 16, 24 and 30 bits, and
// 8-bit PseudoColor, whose colours are allocated. The screensaver's window
// and a window of its own both show the seed's frames in its eight shades,
// as near as the display has them.
struct display_depth {
    const char* name;
    int depth;
};
void PrintTo(const display_depth& d, std::ostream* out) { *out << d.name; }

class display_depth_test : public hosted_test, public ::testing::WithParamInterface<display_depth> {
protected:
    display_depth_test() { screen_depth_ = GetParam().depth; }
};

TEST_P(display_depth_test, the_screensaver_and_the_window_show_the_seed) {
    const int seed = 4321;
    const std::set<std::string> crcs = frame_crcs(seed, 60 * 60, scratch_);
    make_host_window(660, 500);
    start_hosted({"--window-id", std::to_string(window_)}, {}, seed);
    const auto hosted = frame_in(window_, 660, 500);
    ASSERT_TRUE(hosted) << "no frame in the screensaver's window; stderr: " << program_stderr();
    EXPECT_TRUE(crcs.contains(crc_text(*hosted)));
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143) << program_stderr();
    EXPECT_EQ(program_stderr(), "");
    XDestroyWindow(x_, window_);  // its last picture would show through where the next window overlaps it
    XSync(x_, False);

    start_program({"--window", "--scale", "1"}, seed);
    const auto own = window_frame();
    ASSERT_TRUE(own) << "no frame in its own window; stderr: " << program_stderr();
    EXPECT_TRUE(crcs.contains(crc_text(*own)));
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143) << program_stderr();
    EXPECT_EQ(program_stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(all, display_depth_test,
                         ::testing::Values(display_depth{"pseudocolor_8", 8}, display_depth{"truecolor_15", 15},
                                           display_depth{"truecolor_16", 16}, display_depth{"truecolor_24", 24},
                                           display_depth{"truecolor_30", 30}),
                         [](const ::testing::TestParamInfo<display_depth>& info) { return std::string(info.param.name); });

TEST_F(hosted_test, a_window_that_is_not_there_is_one_message_and_status_1) {
    start_hosted({"--window-id", "0x7ffffff"}, {}, 1);
    EXPECT_EQ(program_->wait_exit(), 1);
    EXPECT_NE(program_stderr().find("no X window 0x7ffffff"), std::string::npos) << program_stderr();
}

}  // namespace
