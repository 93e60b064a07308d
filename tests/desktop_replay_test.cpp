// Record, replay, Print Screen and Pause on a desktop, end to end: the real
// ifsdrift under Xvfb with real key events at moments the test does not
// choose, checked against ifsdrift-render.
#include <png.h>
#include <sys/stat.h>

#include "desktop_e2e.hpp"

namespace {

// The trace's CRC of each frame, by frame, from ifsdrift-render.
std::vector<std::string> trace_crcs(const std::vector<std::string>& options, const std::string& scratch, int& status) {
    // A later call with the same scratch folder uses this same file name, so what is needed from a
    // trace must be in the returned vector before the next call.
    const std::string trace = scratch + "/replay-trace.jsonl";
    std::vector<std::string> arguments = {IFSDRIFT_RENDER};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--trace");
    // The status is handed back, not checked here: whatever was traced is parsed even when the
    // command fails. Callers therefore check the status, or the number of CRCs, before relying on
    // the values.
    status = run_command(arguments, environment_with({}), trace);
    std::vector<std::string> crcs;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        // The marker's opening quote keeps a frames_crc32 field from matching. The marker is 9
        // characters long, so the 8 hex digits start at at + 9. A line without the marker adds
        // nothing, so the result's index is a frame's place among the lines that carry a CRC.
        const std::size_t at = line.find("\"crc32\":\"");
        if (at != std::string::npos) crcs.push_back(line.substr(at + 9, 8));
    }
    return crcs;
}

// frames_crc32 for these CRCs of every frame: the CRC of them in frame
// order, four bytes each, most significant first.
std::string chained_crc(const std::vector<std::string>& crcs) {
    // This call gives zlib's starting value, from which the loop carries on. With no frames at all
    // the result stays at "00000000".
    uLong chained = crc32(0, nullptr, 0);
    for (const std::string& crc : crcs) {
        // The digits are turned back into a number, so that the chain runs over four raw bytes and
        // not over the text: "0a1b2c3d" feeds in 0a, 1b, 2c, 3d. Text that is not hex makes stoul
        // throw.
        const unsigned long value = std::stoul(crc, nullptr, 16);
        const Bytef bytes[4] = {static_cast<Bytef>(value >> 24), static_cast<Bytef>(value >> 16), static_cast<Bytef>(value >> 8),
                                static_cast<Bytef>(value)};
        chained = crc32(chained, bytes, 4);
    }
    // Eight digits and the terminating NUL. The zero padding matters because the result is
    // compared as text with the field in the replay file.
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", chained);
    return text;
}

// A string field of a replay file's one line.
std::string replay_field(const std::string& text, const std::string& name) {
    // The quote before the name is part of the search: without it, asking for crc32 could find the
    // tail of frames_crc32.
    const std::string start = "\"" + name + "\":\"";
    const std::size_t at = text.find(start);
    // An absent field and an empty one both come back as an empty string.
    if (at == std::string::npos) return {};
    // The value runs up to the next quote and escapes are not undone, so this suits plain values
    // such as CRCs and key lists. In "crc32":"0a1b2c3d" the start is 9 characters long and the
    // length comes out as 8.
    return text.substr(at + start.size(), text.find('"', at + start.size()) - at - start.size());
}

// The indices are palette entries, one a byte, row after row from the top: the pixel at x, y is at
// y * 640 + x. The text holds the PNG's text chunks by keyword; if a keyword occurs twice, the
// later one stays.
struct png_picture {
    std::vector<std::uint8_t> indices;
    std::map<std::string, std::string> text;
};

// A 4-bit indexed PNG as libpng decodes it; nothing if it is not one.
std::optional<png_picture> read_indexed_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    // With no error handlers given, libpng reports an error by jumping back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_picture picture;
    bool good = false;
    // The first pass returns 0 and goes in. A libpng error further down comes back here with
    // another value, skips the block and goes on to the clean-up with good still false.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        // Format and size are checked before the pixels are read, since the buffer below is laid
        // out for exactly 640 x 480 with one byte for each pixel.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 4 &&
            png_get_image_width(png, info) == 640 && png_get_image_height(png, info) == 480) {
            // Without this, two 4-bit pixels would share a byte, a row would take 320 bytes
            // instead of 640, and the CRC of the indices could not match that of a frame.
            png_set_packing(png);  // one index a byte
            std::vector<png_bytep> rows(480);
            picture.indices.resize(640 * 480);
            // libpng writes through these row pointers straight into the indices: row 2 starts at
            // byte 1280. The vector must not be resized until the image has been read.
            for (int y = 0; y < 480; ++y) rows[y] = picture.indices.data() + y * 640;
            png_read_image(png, rows.data());
            // Reading on to the end picks up text chunks that stand after the image data;
            // png_get_text then reports those from before and after it together.
            png_read_end(png, info);
            png_textp text = nullptr;
            int count = 0;
            png_get_text(png, info, &text, &count);
            for (int i = 0; i < count; ++i) picture.text[text[i].key] = text[i].text;
            // Set last, once no libpng call that could fail is left, so that a picture read
            // halfway is not returned.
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
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ifsdrift-replay-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::vector<std::string> no_display =
        environment_with({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    // The arguments leave out the program's name. The message is the whole of standard error,
    // compared exactly.
    struct refusal {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // The seed is one that the range 0 to 65535 excludes. Each unnamed stream closes at the end of
    // its statement, so the files are complete before a program reads them.
    std::ofstream(scratch + "/bad.replay") << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":70000}";
    std::ofstream(scratch + "/a-file");
    // The doubled backslashes put JSON escapes into the file, not control characters. The control
    // characters first appear when the program decodes the string, and its message has to show
    // them as visible text again.
    std::ofstream(scratch + "/steering.replay") << "{\"format\":\"\\u001b]2;owned\\u0007\\u001b[2J\\u0000cut\",\"version\":1}";
    ASSERT_EQ(mkfifo((scratch + "/fifo").c_str(), 0600), 0);
    const std::string try_help = "\nTry 'ifsdrift --help'.\n";
    // Status 2, a usage error, goes with the help line, and status 1, a path that cannot be
    // written, goes without it. The last case names a bad file as well as two clashing options,
    // and expects to hear of the clash, not of the file. The cases under /etc/passwd rely on that
    // being a plain file, which makes a path through it fail.
    const std::vector<refusal> cases = {
        // A bad replay file is a usage error, as ifsdrift-render says it.
        {{"--replay", scratch + "/bad.replay"}, 2,
         "ifsdrift: " + scratch + "/bad.replay: \"seed\": '70000' is not a whole number from 0 to 65535" + try_help},
        {{"--terminal", "--replay", scratch + "/absent.replay"}, 2,
         "ifsdrift: cannot read " + scratch + "/absent.replay: No such file or directory" + try_help},
        // The file's text escaped, not sent to the terminal (a NUL cut it short).
        {{"--replay", scratch + "/steering.replay"}, 2,
         "ifsdrift: " + scratch + "/steering.replay: \"format\": \"\\x1B]2;owned\\x07\\x1B[2J\\x00cut\" is not \"ifsdrift-replay\"" +
             try_help},
        {{"--capture-dir", scratch + "/a-file"}, 2, "ifsdrift: --capture-dir: '" + scratch + "/a-file' is not a folder" + try_help},
        // Refused before any folder is made; a FIFO would wait for a reader.
        {{"--record", scratch + "/new/"}, 1,
         "ifsdrift: cannot write " + scratch + "/new/: it names a folder (it ends in '/'), not a file\n"},
        {{"--record", scratch + "/fifo"}, 1, "ifsdrift: cannot write " + scratch + "/fifo: it is not a plain file\n"},
        {{"--record", "/etc/passwd/run.replay"}, 1, "ifsdrift: cannot write /etc/passwd/run.replay: Not a directory\n"},
        {{"--record", "/etc/passwd/\x1b]2;owned\x07"}, 1,
         "ifsdrift: cannot write /etc/passwd/\\x1B]2;owned\\x07: Not a directory\n"},
        {{"--record", scratch}, 1, "ifsdrift: cannot write " + scratch + ": Is a directory\n"},
        {{"--seed", "65536"}, 2, "ifsdrift: --seed: '65536' is not a whole number from 0 to 65535\nTry 'ifsdrift --help'.\n"},
        {{"--replay", scratch + "/bad.replay", "--seed", "1"}, 2,
         "ifsdrift: --replay and --seed cannot be given together\nTry 'ifsdrift --help'.\n"},
    };
    // The same two lines from both programs.
    child_process render;
    ASSERT_TRUE(render.start({IFSDRIFT_RENDER, "--replay", scratch + "/bad.replay", "--trace"}, no_display, "/dev/null",
                             scratch + "/err.txt"));
    EXPECT_EQ(render.wait_exit(), 2);
    EXPECT_EQ(read_file(scratch + "/err.txt"), "ifsdrift-render: " + scratch +
                                                   "/bad.replay: \"seed\": '70000' is not a whole number from 0 to 65535\n"
                                                   "Try 'ifsdrift-render --help'.\n");
    for (const refusal& c : cases) {
        std::vector<std::string> arguments = {IFSDRIFT_DESKTOP};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        child_process program;
        ASSERT_TRUE(program.start(arguments, no_display, "/dev/null", scratch + "/err.txt"));
        EXPECT_EQ(program.wait_exit(), c.status) << c.arguments[1];
        // A program that did not refuse may outlast the wait. It is ended here so that it cannot
        // write into the folder while later cases run or while its contents are listed.
        if (program.running()) program.signal(SIGKILL);
        EXPECT_EQ(read_file(scratch + "/err.txt"), c.message);
    }
    // The iterator's order is unspecified, hence the sort. The list holds just what the test
    // itself made: a "new" folder from the --record case, or a temporary file, would show up as an
    // extra name.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a-file", "bad.replay", "err.txt", "fifo", "steering.replay"}))
        << "a refusal left a file behind";
    std::filesystem::remove_all(scratch);
}

TEST_F(desktop_test, a_recorded_run_replays_to_the_same_screens) {
    const std::string record = scratch_ + "/run.replay";
    start_program({"--window", "--scale", "1", "--seed", "4321", "--record", record});
    EXPECT_EQ(window_title(), "ifsdrift - seed 4321");
    ASSERT_TRUE(frames_go_on(3));
    // Frames pass between the presses, so that the keys are spread over the run and their frame
    // numbers matter to the replay.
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
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":4321,\"frames\":", 0), 0u) << text;
    // e, n, 2 and r, then x: the keys by their characters.
    const std::string keys = replay_field(text, "keys");
    // The keys are stored as frame:key pairs joined by commas, as in "107:e,195:t". Finding ":e,"
    // shows that another key follows e, and the first ":x" standing two characters from the end
    // shows that x closes the list.
    EXPECT_TRUE(keys.find(":e,") != std::string::npos && keys.find(":x") == keys.size() - 2) << keys;

    int status = -1;
    const std::vector<std::string> crcs = trace_crcs({"--replay", record}, scratch_, status);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(crcs.empty());
    // The replay is held to the recording twice: its last frame against crc32, and the chain over
    // all its frames against frames_crc32.
    EXPECT_EQ(crcs.back(), replay_field(text, "crc32"));
    EXPECT_EQ(chained_crc(crcs), replay_field(text, "frames_crc32"));
    // The search covers all the frames because the program ran on between the screenshot and the
    // quit key, so the picture need not be the last frame.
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
    // 143 is 128 + 15, the number of SIGTERM.
    ASSERT_EQ(program_->wait_exit(), 143);
    int status = -1;
    trace_crcs({"--replay", record}, scratch_, status);
    // The status is enough here: the render program has to accept the record and play it through.
    EXPECT_EQ(status, 0) << read_file(record);

    const std::string killed = scratch_ + "/killed.replay";
    start_program({"--window", "--scale", "1", "--record", killed});
    ASSERT_TRUE(frames_go_on(3));
    program_->signal(SIGKILL);
    program_->wait_exit();
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. The path stays empty
    // only if nothing is put there while the run is still going.
    EXPECT_FALSE(std::filesystem::exists(killed));
}

TEST_F(desktop_test, a_replay_is_held_to_every_frame_not_only_the_last) {
    // 107:q for 107:e changes frames 108 to 194; 195:t draws the last screen as before.
    int status = -1;
    const std::vector<std::string> crcs =
        trace_crcs({"--seed", "500", "--frames", "300", "--keys", "107:e,195:t"}, scratch_, status);
    ASSERT_EQ(crcs.size(), 300u);
    const std::string record = scratch_ + "/changed.replay";
    // Both files carry the CRCs of the 107:e run, so the first must pass. In the second the last
    // screen still agrees with crc32, and frames_crc32 alone can show that the frames between were
    // different.
    for (const char* keys : {"107:e,195:t", "107:q,195:t"}) {
        std::ofstream(record) << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":500,\"frames\":300,\"keys\":\""
                              << keys << "\",\"crc32\":\"" << crcs.back() << "\",\"frames_crc32\":\"" << chained_crc(crcs)
                              << "\"}\n";
        start_program({"--window", "--scale", "1", "--fps", "0", "--replay", record});
        // Index 4 is the character after "107:", the one place where the two key lists differ.
        const bool changed = keys[4] == 'q';
        EXPECT_EQ(program_->wait_exit(), changed ? 1 : 0) << keys;
        if (changed) {
            EXPECT_EQ(program_stderr().rfind("ifsdrift: replay diverged: frames 1 to 300 have frames_crc32 ", 0), 0u)
                << program_stderr();
        } else {
            EXPECT_EQ(program_stderr(), "");
        }
    }
}

TEST_F(desktop_test, a_record_over_a_file_keeps_its_mode_and_owner) {
    const std::string record = scratch_ + "/kept.replay";
    std::ofstream(record) << "old\n";
    ASSERT_EQ(chmod(record.c_str(), 0600), 0);
    // Giving a file to another user takes root's rights, so the owner is checked only when the
    // test runs as root. The mode is checked either way.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(record.c_str(), 1234, 1234), 0);
    }
    start_program({"--window", "--scale", "1", "--record", record});
    ASSERT_TRUE(frames_go_on(3));
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0) << program_stderr();
    struct stat after {};
    ASSERT_EQ(stat(record.c_str(), &after), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(after.st_uid, 1234u);
    }
    // Shows that the old content was really replaced; a file left untouched would pass the mode
    // and owner checks too.
    EXPECT_EQ(read_file(record).rfind("{\"format\":\"ifsdrift-replay\"", 0), 0u);
}

TEST_F(desktop_test, a_record_makes_the_folders_it_needs) {
    // Neither "made" nor "made/for" exists beforehand, so more than one level has to be created.
    const std::string record = scratch_ + "/made/for/it.replay";
    start_program({"--window", "--scale", "1", "--record", record});
    ASSERT_TRUE(frames_go_on(3));
    press("x");
    ASSERT_EQ(program_->wait_exit(), 0) << program_stderr();
    EXPECT_EQ(read_file(record).rfind("{\"format\":\"ifsdrift-replay\"", 0), 0u);
}

// A fault ends the run at once, and by that signal: the temporary file goes too.
TEST_F(desktop_test, a_fault_while_recording_leaves_no_temporary_file) {
    const std::string record = scratch_ + "/faulted.replay";
    // The record's path is the same in each round, so a file left by one signal would also fail
    // the rounds after it.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        start_program({"--window", "--scale", "1", "--record", record});
        ASSERT_TRUE(frames_go_on(3));
        program_->signal(fault);
        EXPECT_EQ(program_->wait_exit(), 128 + fault);
        // A plain exit can also give a status of 128 + n, so the signal that ended the process is
        // checked by itself.
        EXPECT_EQ(program_->killed_by(), fault);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_)) {
            // Matching a part of the name catches a temporary file whose name is built around the
            // record's, as well as the record itself.
            if (entry.path().filename().string().find("faulted") != std::string::npos) left.push_back(entry.path().filename());
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << strsignal(fault);
    }
}

// Standard error closed: the replay file's temporary must not take its
// descriptor, or the message about the lost display goes into the file.
TEST_F(desktop_test, a_closed_standard_error_keeps_messages_out_of_the_record) {
    const std::string record = scratch_ + "/closed.replay";
    program_ = std::make_unique<child_process>();
    // After -c and its script, sh takes the next argument as $0 and the rest as $@, so this runs
    // the program with its options. The exec puts the program in the shell's own process, which is
    // the one being waited for. With descriptor 2 closed, the next file opened would get that
    // number, the lowest one free.
    ASSERT_TRUE(program_->start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&-", IFSDRIFT_DESKTOP, "--window", "--scale", "1",
                                 "--record", record},
                                environment(1), scratch_ + "/out.txt", scratch_ + "/err.txt"));
    // The program was not started through start_program, so window_ has to be filled in here; 0
    // means that no window has been found yet.
    ASSERT_TRUE(eventually([this] { return (window_ = find_window(DefaultRootWindow(x_))) != 0; }));
    ASSERT_TRUE(frames_go_on(3));
    // Losing the display gives the program something to report while its standard error is closed.
    kill_x_server();
    EXPECT_EQ(program_->wait_exit(), 1);
    const std::string text = read_file(record);
    EXPECT_EQ(text.rfind("{\"format\":\"ifsdrift-replay\"", 0), 0u) << text;
    int status = -1;
    // The check above looks at the start of the file only. Playing it shows that no stray text
    // made the rest unreadable.
    trace_crcs({"--replay", record}, scratch_, status);
    EXPECT_EQ(status, 0);
}

TEST_F(desktop_test, a_replay_plays_in_the_window_and_a_key_ends_it) {
    // A recording made headless: ten seconds of seed 77 with a command.
    const std::string record = scratch_ + "/made.replay";
    int status = -1;
    const std::vector<std::string> crcs = trace_crcs({"--seed", "77", "--frames", "600", "--keys", "100:e"}, scratch_, status);
    ASSERT_EQ(crcs.size(), 600u);
    // This recording has no frames_crc32, so the checks below rest on the last frame's crc32
    // alone.
    std::ofstream(record) << "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":77,\"frames\":600,\"keys\":\"100:e\","
                          << "\"crc32\":\"" << crcs.back() << "\"}\n";
    start_program({"--window", "--scale", "1", "--replay", record});
    EXPECT_EQ(window_title(), "ifsdrift - seed 77 (replay)");
    const std::optional<std::vector<std::uint8_t>> frame = window_frame();
    ASSERT_TRUE(frame);
    // The moment of the screenshot is not fixed, so the picture may be any of the 600 frames.
    EXPECT_NE(std::find(crcs.begin(), crcs.end(), crc_text(*frame)), crcs.end());
    press("q");  // a command key of the program's, here only the end of the playback
    // Ending the playback early counts as success, though the last frame was not reached.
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
        // The folder may not be there yet, and a directory_iterator on a missing folder throws.
        if (!std::filesystem::is_directory(folder)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".png") saved = entry.path().filename();
        }
        return !saved.empty();
    })) << program_stderr();
    ASSERT_TRUE(frames_go_on(3)) << "the program stopped";
    ASSERT_EQ(saved.rfind("ifsdrift-999-", 0), 0u) << saved;
    // "ifsdrift-999-" is 13 characters and ".png" is 4, so "ifsdrift-999-42.png" gives "42".
    const std::string frame = saved.substr(13, saved.size() - 13 - 4);
    const std::optional<png_picture> picture = read_indexed_png(folder + "/" + saved);
    ASSERT_TRUE(picture) << "not a 640 x 480 4-bit indexed PNG";
    // A missing keyword makes at() throw, which fails the test.
    EXPECT_EQ(picture->text.at("Seed"), "999");
    EXPECT_EQ(picture->text.at("Frame"), frame);
    // Print Screen itself must not be noted as a key of the run.
    EXPECT_EQ(picture->text.at("Keys"), "");
    int status = -1;
    // The trace is asked for just as many frames as the file name says, so its last CRC belongs to
    // the pictured frame.
    const std::vector<std::string> crcs = trace_crcs({"--seed", "999", "--frames", frame}, scratch_, status);
    ASSERT_FALSE(crcs.empty());
    EXPECT_EQ(crc_text(picture->indices), crcs.back()) << "the PNG is not frame " << frame << " of seed 999";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

// Paused, the frame stands still: each press is a picture of its own all the same.
TEST_F(desktop_test, print_screen_never_replaces_an_earlier_picture) {
    const std::string folder = scratch_ + "/shots";
    start_program({"--window", "--scale", "1", "--seed", "999", "--capture-dir", folder});
    ASSERT_TRUE(frames_go_on(3));
    press("Pause");
    // Gives the pause time to take hold. If the frame number still changed between the presses,
    // the names would differ by more than their suffix and the comparison below would fail.
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 3; ++i) press("Print");
    std::vector<std::string> saved;
    const bool three = eventually([&] {
        // Each poll starts afresh, or the names found by the one before would be counted again.
        saved.clear();
        if (!std::filesystem::is_directory(folder)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".png") saved.push_back(entry.path().filename());
        }
        return saved.size() == 3;
    });
    EXPECT_TRUE(three) << saved.size() << " pictures; " << program_stderr();
    std::sort(saved.begin(), saved.end());
    if (three) {
        // In ASCII '-' comes just before '.', so "ifsdrift-999-42-2.png" and "-3.png" sort ahead
        // of "ifsdrift-999-42.png". Index 2 exists only when there are three pictures, hence the
        // condition.
        const std::string first = saved[2];  // ifsdrift-999-F.png sorts after its -2 and -3
        const std::string stem = first.substr(0, first.size() - 4);
        EXPECT_EQ(saved, (std::vector<std::string>{stem + "-2.png", stem + "-3.png", first}));
    }
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

TEST_F(desktop_test, pause_holds_the_figure_until_a_key_that_is_not_a_command) {
    start_program({"--window", "--scale", "1"});
    ASSERT_TRUE(frames_go_on(3));
    press("Pause");
    std::this_thread::sleep_for(300ms);  // the frame being shown as the key came
    const std::optional<std::vector<std::uint8_t>> first = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
    // Long enough for a figure that was still moving to show a different picture.
    std::this_thread::sleep_for(1s);
    const std::optional<std::vector<std::uint8_t>> second = screen_indices(take_screenshot(window_, 640, 480), 0, 0, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(crc_text(*first), crc_text(*second)) << "the figure moved while paused";
    // In the recording tests this same key ends the run, so it shows clearly whether the key was
    // swallowed by the pause.
    press("x");  // would end the program, were it delivered
    EXPECT_TRUE(frames_go_on(3)) << "not resumed";
    EXPECT_TRUE(program_->running()) << "the key that ended the pause reached the program";
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 143);
}

}  // namespace
