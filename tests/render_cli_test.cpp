// ifsdrift-render driven through its command line, as a person or a script
// runs it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct command_result {
    // Stays -1, which no test expects, unless the command ends by a normal exit.
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell leaves everything alone but the
// quote itself, so that one closes the word, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program through the shell and waits for it. popen() carries a single stream, so
// standard output comes through the pipe and standard error goes by way of a temporary file, named
// by process id so that test processes running side by side keep apart.
command_result render(const std::vector<std::string>& arguments) {
    const fs::path err_file = fs::temp_directory_path() / ("render-stderr-" + std::to_string(::getpid()));
    std::string command = quote(IFSDRIFT_RENDER);
    for (const auto& a : arguments) command += " " + quote(a);
    command += " 2>" + quote(err_file.string());
    command_result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // pclose() waits for the command to end, so it has to come before the error file is read:
    // until then the file may be incomplete.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    fs::remove(err_file);
    return result;
}

// A newline at the end adds no empty last line, and empty text gives an empty list, so the size
// can be compared directly with a number of frames or messages.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The JSON tokens of a line (strings, numbers, punctuation) without the
// spacing between them, so that lines compare as parsed values.
std::vector<std::string> json_tokens(const std::string& line) {
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            // The token keeps its quotes, so the string "12" and the number 12 stay different.
            const std::size_t end = line.find('"', i + 1);
            tokens.push_back(line.substr(i, end - i + 1));
            i = end + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i + 1;
            while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
            // Going through an integer gives equal values one spelling: 007 and 7 both become 7.
            tokens.push_back(std::to_string(std::stoll(line.substr(i, end - i))));
            i = end;
        } else {
            // Anything else is a token of one character. A word such as true becomes four tokens,
            // which still compare in order.
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

// A file that cannot be opened reads as empty text, so callers have to check for that themselves,
// as the trace test does with its reference.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A PNG as another reader sees it: the header fields, palette and text
// chunks read from the file's chunks, the pixels decoded to RGB by libpng's
// simplified reader and turned back into colour indices by the palette.
struct decoded_png {
    int width = 0, height = 0, bit_depth = 0, colour_type = 0;
    // One byte a pixel, row by row, whatever the file's bit depth. Left empty if libpng cannot
    // read the picture.
    std::vector<std::uint8_t> indices;
    std::vector<std::array<int, 3>> palette;
    std::vector<std::pair<std::string, std::string>> text;
};

// PNG stores its numbers with the high byte first: 00 00 02 80 is 640. Each byte goes through
// unsigned char because a plain char may be signed, and 0x80 would then spread its sign over the
// higher bits.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

decoded_png decode_png(const fs::path& path) {
    decoded_png png;
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    // The chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data
    // and 4 of checksum, so the next one is 12 + length further on: an IHDR of 13 data bytes at 8
    // is followed by a chunk at 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, length);
        if (type == "IHDR") {
            png.width = static_cast<int>(big_endian(data, 0));
            png.height = static_cast<int>(big_endian(data, 4));
            png.bit_depth = static_cast<unsigned char>(data[8]);
            png.colour_type = static_cast<unsigned char>(data[9]);
        } else if (type == "PLTE") {
            for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
                png.palette.push_back({static_cast<unsigned char>(data[i]), static_cast<unsigned char>(data[i + 1]),
                                       static_cast<unsigned char>(data[i + 2])});
            }
        } else if (type == "tEXt") {
            // A tEXt chunk is a keyword, a zero byte and the text, which has no terminator of its
            // own.
            const std::size_t nul = data.find('\0');
            png.text.emplace_back(data.substr(0, nul), data.substr(nul + 1));
        }
        at += 12 + length;
    }
    png_image image{};
    // The simplified reader wants a zeroed structure with its version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return png;
    png.indices.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < png.indices.size(); ++i) {
        const std::array<int, 3> colour = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        // The first match wins, so if two palette entries share a colour the pixel gets the lower
        // index. A colour missing from the palette gives the palette's size, 16 for a full one,
        // which is no valid index.
        const auto found = std::find(png.palette.begin(), png.palette.end(), colour);
        png.indices[i] = static_cast<std::uint8_t>(found - png.palette.begin());
    }
    return png;
}

fs::path fresh_directory(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("ifsdrift-test-" + name + "-" + std::to_string(::getpid()));
    // Removed first, because process ids come round again and files of an earlier run would be
    // taken for this one's.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(render_cli, reproduces_the_reference_traces) {
    struct row { const char* file; std::vector<std::string> arguments; };
    const row rows[] = {
        {"seed1-60.jsonl", {"--seed", "1", "--frames", "60", "--trace"}},
        {"seed2-40-keys.jsonl", {"--seed", "2", "--frames", "40", "--keys", "10:e,20:3,30:n,31:W,35:f2", "--trace"}},
    };
    for (const row& r : rows) {
        const command_result run = render(r.arguments);
        ASSERT_EQ(run.status, 0) << r.file << ": " << run.err;
        const auto expected = lines(read_file(fs::path(IFSDRIFT_TEST_DATA) / r.file));
        const auto got = lines(run.out);
        // Guards against a missing reference file: without it, no lines expected and no lines
        // printed would count as a match.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(got.size(), expected.size()) << r.file;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(json_tokens(got[i]), json_tokens(expected[i])) << r.file << " line " << i + 1;
        }
    }
}

TEST(render_cli, bad_arguments_exit_2_naming_the_argument) {
    struct row { std::vector<std::string> arguments; const char* named; };
    const row rows[] = {
        {{"--seed", "abc"}, "--seed"},
        {{"--seed", "65536"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "12x"}, "--seed"},
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "-5"}, "--frames"},
        {{"--frames", "many"}, "--frames"},
        {{"--keys", "10e"}, "--keys"},
        {{"--keys", "10:"}, "--keys"},
        {{"--keys", "10:e,"}, "--keys"},
        {{"--keys", ":e"}, "--keys"},
        {{"--keys", "10:ee"}, "ee"},
        {{"--keys", "5:f13"}, "f13"},
        {{"--keys", "0:e"}, "frame 0"},
        {{"--keys", "3:e;"}, "--keys"},
        {{"--colour"}, "--colour"},
        {{"--seed"}, "--seed"},
        {{"--frames", "3", "--png"}, "--png"},
        {{"stray"}, "stray"},
        {{"--trace=yes"}, "--trace"},
    };
    for (const row& r : rows) {
        const command_result run = render(r.arguments);
        std::string shown;
        for (const auto& a : r.arguments) shown += a + " ";
        EXPECT_EQ(run.status, 2) << shown;
        const std::vector<std::string> said = lines(run.err);
        ASSERT_EQ(said.size(), 2u) << shown << ": " << run.err;
        // rfind() from position 0 can match nowhere but at the start, so this is a test for the
        // prefix.
        EXPECT_EQ(said[0].rfind("ifsdrift-render: ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(r.named), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(said[1], "Try 'ifsdrift-render --help'.");
        EXPECT_TRUE(run.out.empty()) << shown;
    }
}

TEST(render_cli, odd_but_valid_key_lists) {
    // ',' and ':' are keys too; named keys in any case; keys listed out of order.
    struct row { std::string keys; std::size_t frames; };
    // The trace has one line a frame, so the number of lines tells at which frame the run ended. A
    // list without a quit key runs to the limit of 6.
    const row rows[] = {
        {"3:,", 3},          // ',' quits after frame 3
        {"2::", 2},          // so does ':'
        {"2:1,4:SPACE", 4},  // a command, then the space bar
        {"4:x,2:1", 4},      // sorted by frame
        {"1:1,1:2,1:F1", 3}, // one key a frame, in the order typed
        {"", 6},             // an empty list types nothing
    };
    for (const row& r : rows) {
        const command_result run = render({"--seed", "4", "--frames", "6", "--keys", r.keys, "--trace"});
        EXPECT_EQ(run.status, 0) << r.keys << ": " << run.err;
        EXPECT_EQ(lines(run.out).size(), r.frames) << r.keys;
    }
}

TEST(render_cli, png_frames_are_the_traced_screens) {
    const fs::path dir = fresh_directory("png");
    const command_result run =
        render({"--seed", "2", "--frames", "12", "--keys", "5:r", "--trace", "--png", (dir / "sub").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto trace = lines(run.out);
    ASSERT_EQ(trace.size(), 12u);
    for (int frame = 1; frame <= 12; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", frame);
        const decoded_png png = decode_png(dir / "sub" / name);
        ASSERT_EQ(png.width, 640) << name;
        ASSERT_EQ(png.height, 480);
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bit_depth, 4);
        // Asserted rather than expected, since the loop below indexes the palette.
        ASSERT_EQ(png.palette.size(), 16u);
        // The eight shades, as the screen shows them.
        const std::array<std::array<int, 3>, 8> shades = {{{0, 0, 0}, {0, 170, 0}, {170, 255, 0}, {255, 255, 0},
                                                           {255, 85, 0}, {85, 170, 255}, {170, 170, 255}, {255, 255, 255}}};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(png.palette[i], shades[i]) << i;
        char crc[16];
        // The checksum is taken over the unpacked indices, 640 x 480 = 307,200 bytes, not over the
        // file's 4-bit pixels. It is then sought, as eight hex digits, in the line of the same
        // frame: frames count from 1 and lines from 0.
        std::snprintf(crc, sizeof crc, "%08lx", crc32(0, png.indices.data(), static_cast<uInt>(png.indices.size())));
        EXPECT_NE(trace[frame - 1].find(crc), std::string::npos) << name << " is not the screen of frame " << frame;
        const std::vector<std::pair<std::string, std::string>> text = {
            {"Software", "ifsdrift-render"}, {"Seed", "2"}, {"Frame", std::to_string(frame)}, {"Keys", "5:r"}};
        EXPECT_EQ(png.text, text);
    }
    EXPECT_FALSE(fs::exists(dir / "sub" / "frame-000013.png"));
    for (const auto& entry : fs::directory_iterator(dir / "sub")) {
        EXPECT_EQ(entry.path().extension(), ".png") << "no temporary file is left: " << entry.path();
    }
    fs::remove_all(dir);
}

TEST(render_cli, an_unwritable_png_directory_exits_1_with_a_message) {
    const fs::path dir = fresh_directory("unwritable");
    std::ofstream(dir / "file") << "not a directory";
    // One target is a regular file and the other lies below one. Neither can become a directory,
    // even for root, whom permission bits would not stop.
    for (const fs::path& target : {dir / "file", dir / "file" / "frames"}) {
        const command_result run = render({"--seed", "1", "--frames", "2", "--png", target.string()});
        EXPECT_EQ(run.status, 1) << target;
        EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
        // A single line: the hint to try --help belongs to bad arguments, which exit with 2.
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
    fs::remove_all(dir);
}

TEST(render_cli, without_frames_it_runs_until_the_program_ends) {
    const command_result run = render({"--seed", "9", "--keys", "7:q,8:x", "--trace"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The q at frame 7 does not end the run; the x at frame 8 does.
    EXPECT_EQ(lines(run.out).size(), 8u);
}

// A recording without --frames ends where its script's quit key is read:
// fifteen keys fill the type-ahead buffer, and a Ctrl-C that finds it full
// breaks at once.
TEST(render_cli, a_recording_without_frames_ends_at_its_quit_key) {
    // Fourteen commands and then x. One key is read a frame, so the x, fifteenth in line, is read
    // at frame 15. The string must outlive the table below, which keeps a pointer into it.
    const std::string fifteen = "1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:x";
    // In the last case fifteen keys wait from frame 2 and one of them is read there, which makes
    // room for the x at frame 3. As the sixteenth key it is read at frame 2 + 15 = 17.
    const struct {
        const char* keys;
        std::size_t frames;
    } cases[] = {
        {"4:q,6:esc", 6},
        {fifteen.c_str(), 15},
        {"1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:ctrl-c", 1},
        {"2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,2:1,3:x", 17},
    };
    const fs::path dir = fs::temp_directory_path() / ("render-cli-quit-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case starts without the folder, so no frames of the case before are left in it.
        fs::remove_all(dir);
        const command_result run = render({"--seed", "9", "--keys", c.keys, "--trace", "--png", dir.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.out).size(), c.frames);
    }
    fs::remove_all(dir);
}

// Every output to standard output ends by SIGPIPE when its reader goes away,
// as a filter does: through a real shell pipe into head, the status that
// bash gives it is 128 + 13, and no file is left (nor one half written).
TEST(render_cli, a_reader_of_standard_output_that_goes_away_ends_it_by_sigpipe) {
    const fs::path dir = fs::temp_directory_path() / ("render-cli-sigpipe-" + std::to_string(::getpid()));
    const std::string frames = (dir / "frames").string();
    const struct {
        const char* name;
        // Pasted into the command as shell text, not as one word, so a path in it has to be quoted
        // already. The output must be larger than a pipe can hold: a short one could be written in
        // full before head goes away, and the program would then exit normally.
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--trace", "--frames 500 --trace", ""},
        {"--gif -", "--frames 500 --gif -", ""},
        {"--frame-png - at a size no pipe holds", "--at 3 --scale 16 --frame-png -", ""},
        {"--gif - and frames to a folder", "--frames 500 --gif - --png " + quote(frames), "ifsdrift-render: stopped by SIGPIPE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string err = (dir / "err").string();
        // Quoted twice, for two shells: popen() starts sh, which hands the whole pipeline to bash
        // as one word, and bash then takes the program's path apart from its arguments. Bash is
        // needed for PIPESTATUS, whose first element is the status of the program and not that of
        // head.
        const std::string command = "bash -c " + quote(quote(IFSDRIFT_RENDER) + " --seed 1 " + c.arguments + " 2>" + quote(err) +
                                                       " | head -c 6 >/dev/null; echo ${PIPESTATUS[0]}");
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char status[16] = {};
        ASSERT_NE(std::fgets(status, sizeof status, pipe), nullptr);
        ::pclose(pipe);
        EXPECT_STREQ(status, "141\n");
        std::ifstream err_file(err);
        // The whole of standard error is compared, so the cases with an empty message must end
        // silently.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err_file), {}), c.message);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            // The error file and the frames folder itself may stay. The search goes into
            // subfolders, so a picture inside frames counts as left over.
            if (entry.path().filename() != "err" && entry.path().filename() != "frames") left.push_back(entry.path().string());
        }
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(left.empty()) << left.front();
    }
    fs::remove_all(dir);
}

TEST(render_cli, help_lists_the_options) {
    const command_result run = render({"--help"});
    EXPECT_EQ(run.status, 0);
    // Help goes to standard output with status 0, unlike the complaint about a bad argument, which
    // goes to standard error.
    for (const char* option : {"--seed", "--frames", "--keys", "--trace", "--png"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}
