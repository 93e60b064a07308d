// Record, replay, Print Screen and Pause on a desktop, end to end: the real
// ifsdrift under Xvfb with real key events at moments the test does not
// choose, checked against ifsdrift-render.
#include <png.h>

#include "desktop_e2e.hpp"

namespace {

// The trace's CRC of each frame, by frame, from ifsdrift-render.
std::vector<std::string> trace_crcs(const std::vector<std::string>& options, const std::string& scratch, int& status) {
    const std::string trace = scratch + "/replay-trace.jsonl";
    std::vector<std::string> arguments = {IFSDRIFT_RENDER};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--trace");
    status = run_command(arguments, environment_with({}), trace);
    std::vector<std::string> crcs;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("\"crc32\":\"");
        if (at != std::string::npos) crcs.push_back(line.substr(at + 9, 8));
    }
    return crcs;
}

// A string field of a replay file's one line.
std::string replay_field(const std::string& text, const std::string& name) {
    const std::string start = "\"" + name + "\":\"";
    const std::size_t at = text.find(start);
    if (at == std::string::npos) return {};
    return text.substr(at + start.size(), text.find('"', at + start.size()) - at - start.size());
}

struct png_picture {
    std::vector<std::uint8_t> indices;
    std::map<std::string, std::string> text;
};

// A 4-bit indexed PNG as libpng decodes it; nothing if it is not one.
std::optional<png_picture> read_indexed_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_picture picture;
    bool good = false;
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 4 &&
            png_get_image_width(png, info) == 640 && png_get_image_height(png, info) == 480) {
            png_set_packing(png);  // one index a byte
            std::vector<png_bytep> rows(480);
            picture.indices.resize(640 * 480);
            for (int y = 0; y < 480; ++y) rows[y] = picture.indices.data() + y * 640;
            png_read_image(png, rows.data());
            png_read_end(png, info);
            png_textp text = nullptr;
            int count = 0;
            png_get_text(png, info, &text, &count);
            for (int i = 0; i < count; ++i) picture.text[text[i].key] = text[i].text;
            good = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!good) return std::nullopt;
    return picture;
}

// Without a display: a refusal must come before any host is tried, or the
// message would be about the display.
TEST(replay_command_line, refuses_bad_files_before_anything_opens) {
    char pattern[] = "/tmp/ifsdrift-replay-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::vector<std::string> no_display =
        environment_with({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    struct refusal {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    std::ofstream(scratch + "/bad.replay") << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":70000}";
    const std::vector<refusal> cases = {
        {{"--replay", scratch + "/bad.replay"}, 2,
         "ifsdrift: " + scratch + "/bad.replay: \"seed\": 70000 is out of range (0 ... 65535)\n"},
        {{"--terminal", "--replay", scratch + "/absent.replay"}, 2,
         "ifsdrift: cannot read " + scratch + "/absent.replay: No such file or directory\n"},
        {{"--record", "/etc/passwd/run.replay"}, 1, "ifsdrift: cannot write /etc/passwd/run.replay: Not a directory\n"},
        {{"--record", scratch}, 1, "ifsdrift: cannot write " + scratch + ": Is a directory\n"},
        {{"--seed", "65536"}, 2, "ifsdrift: --seed: '65536' is not a whole number from 0 to 65535\nTry 'ifsdrift --help'.\n"},
        {{"--replay", scratch + "/bad.replay", "--seed", "1"}, 2,
         "ifsdrift: --replay and --seed cannot be given together\nTry 'ifsdrift --help'.\n"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> arguments = {IFSDRIFT_DESKTOP};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        child_process program;
        ASSERT_TRUE(program.start(arguments, no_display, "/dev/null", scratch + "/err.txt"));
        EXPECT_EQ(program.wait_exit(), c.status) << c.arguments[0];
        EXPECT_EQ(read_file(scratch + "/err.txt"), c.message);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bad.replay", "err.txt"})) << "a refusal left a file behind";
    std::filesystem::remove_all(scratch);
}

TEST_F(desktop_test, a_recorded_run_replays_to_the_same_screens) {
    const std::string record = scratch_ + "/run.replay";
    start_program({"--window", "--scale", "1", "--seed", "4321", "--record", record});
    EXPECT_EQ(window_title(), "ifsdrift - seed 4321");
    ASSERT_TRUE(frames_go_on(3));
    for (const char* key : {"e", "n", "2", "r"}) {
        press(key);
        ASSERT_TRUE(frames_go_on(3));
    }
    // The last screen shown before the quit key (the program runs on meanwhile).
    const std::optional<std::vector<std::uint8_t>> last = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
    ASSERT_TRUE(last);
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0) << program_stderr();
    const std::string text = read_file(record);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.rfind("{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":4321,\"frames\":", 0), 0u) << text;
    // e, n, 2 and r, then x: the keys by their characters.
    const std::string keys = replay_field(text, "keys");
    EXPECT_TRUE(keys.find(":e,") != std::string::npos && keys.find(":x") == keys.size() - 2) << keys;

    int status = -1;
    const std::vector<std::string> crcs = trace_crcs({"--replay", record}, scratch_, status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(crcs.empty());
    EXPECT_EQ(crcs.back(), replay_field(text, "crc32"));
    EXPECT_NE(std::find(crcs.begin(), crcs.end(), crc_text(*last)), crcs.end())
        << "the screen before the quit key is none of the replay's frames";
}

TEST_F(desktop_test, a_signal_still_writes_the_record_and_sigkill_leaves_none) {
    const std::string record = scratch_ + "/signalled.replay";
    start_program({"--window", "--scale", "1", "--record", record});
    ASSERT_TRUE(frames_go_on(3));
    press("e");
    ASSERT_TRUE(frames_go_on(3));
    program_->signal(SIGTERM);
    ASSERT_EQ(program_->wait_exit(), 143);
    int status = -1;
    trace_crcs({"--replay", record}, scratch_, status);
    EXPECT_EQ(status, 0) << read_file(record);

    const std::string killed = scratch_ + "/killed.replay";
    start_program({"--window", "--scale", "1", "--record", killed});
    ASSERT_TRUE(frames_go_on(3));
    program_->signal(SIGKILL);
    program_->wait_exit();
    EXPECT_FALSE(std::filesystem::exists(killed));
}

TEST_F(desktop_test, a_replay_plays_in_the_window_and_a_key_ends_it) {
    // A recording made headless: ten seconds of seed 77 with a command.
    const std::string record = scratch_ + "/made.replay";
    int status = -1;
    const std::vector<std::string> crcs = trace_crcs({"--seed", "77", "--frames", "600", "--keys", "100:e"}, scratch_, status);
    ASSERT_EQ(crcs.size(), 600u);
    std::ofstream(record) << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":77,\"frames\":600,\"keys\":\"100:e\","
                          << "\"crc32\":\"" << crcs.back() << "\"}\n";
    start_program({"--window", "--scale", "1", "--replay", record});
    EXPECT_EQ(window_title(), "ifsdrift - seed 77 (replay)");
    const std::optional<std::vector<std::uint8_t>> frame = window_frame();
    ASSERT_TRUE(frame);
    EXPECT_NE(std::find(crcs.begin(), crcs.end(), crc_text(*frame)), crcs.end());
    press("q");  // a command key of the program's, here only the end of the playback
    EXPECT_EQ(program_->wait_exit(), 0);

    // Played to its end, it checks the last screen, and says when it differs.
    start_program({"--window", "--scale", "1", "--fps", "0", "--replay", record});
    EXPECT_EQ(program_->wait_exit(), 0) << program_stderr();
    std::ofstream(record) << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":77,\"frames\":600,\"keys\":\"100:e\","
                          << "\"crc32\":\"00000000\"}\n";
    start_program({"--window", "--scale", "1", "--fps", "0", "--replay", record});
    EXPECT_EQ(program_->wait_exit(), 1);
    EXPECT_EQ(program_stderr(), "ifsdrift: replay diverged: frame 600 has crc32 " + crcs.back() +
                                    ", the recording says 00000000\n");
}

TEST_F(desktop_test, print_screen_saves_the_frame_as_a_png_and_the_run_goes_on) {
    const std::string folder = scratch_ + "/shots";
    start_program({"--window", "--scale", "1", "--seed", "999", "--capture-dir", folder});
    ASSERT_TRUE(frames_go_on(3));
    press("Print");
    std::string saved;
    ASSERT_TRUE(eventually([&] {
        if (!std::filesystem::is_directory(folder)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".png") saved = entry.path().filename();
        }
        return !saved.empty();
    })) << program_stderr();
    ASSERT_TRUE(frames_go_on(3)) << "the program stopped";
    ASSERT_EQ(saved.rfind("ifsdrift-999-", 0), 0u) << saved;
    const std::string frame = saved.substr(13, saved.size() - 13 - 4);
    const std::optional<png_picture> picture = read_indexed_png(folder + "/" + saved);
    ASSERT_TRUE(picture) << "not a 640 x 480 4-bit indexed PNG";
    EXPECT_EQ(picture->text.at("Seed"), "999");
    EXPECT_EQ(picture->text.at("Frame"), frame);
    EXPECT_EQ(picture->text.at("Keys"), "");
    int status = -1;
    const std::vector<std::string> crcs = trace_crcs({"--seed", "999", "--frames", frame}, scratch_, status);
    ASSERT_FALSE(crcs.empty());
    EXPECT_EQ(crc_text(picture->indices), crcs.back()) << "the PNG is not frame " << frame << " of seed 999";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

TEST_F(desktop_test, pause_holds_the_figure_until_a_key_that_is_not_a_command) {
    start_program({"--window", "--scale", "1"});
    ASSERT_TRUE(frames_go_on(3));
    press("Pause");
    std::this_thread::sleep_for(300ms);  // the frame being shown as the key came
    const std::optional<std::vector<std::uint8_t>> first = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
    std::this_thread::sleep_for(1s);
    const std::optional<std::vector<std::uint8_t>> second = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(crc_text(*first), crc_text(*second)) << "the figure moved while paused";
    press("x");  // would end the program, were it delivered
    EXPECT_TRUE(frames_go_on(3)) << "not resumed";
    EXPECT_TRUE(program_->running()) << "the key that ended the pause reached the program";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

}  // namespace
