// Replay files: read strictly, written back exactly, and played by
// ifsdrift-render --replay, which checks the run came out as recorded.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/formats/crc32.hpp"
#include "hosts/common/formats/replay_file.hpp"
#include "render_process.hpp"

namespace {

using namespace render_test;
namespace formats = ifsdrift::formats;

// A key script is a list of frame:key pairs. The recording in SetUp and the default of line()
// share this one, so an unchanged line() describes exactly the run that was recorded.
constexpr char good_keys[] = "30:e,60:n,90:3";

// The CRC of each frame of seed 500 with the good keys, from --trace.
std::vector<std::string> run_crcs(const std::string& trace) {
    // Lines of the trace without the marker are skipped, so the result holds one entry per line
    // that carries a CRC, in the order printed. With a line for each frame, entry i belongs to
    // frame i + 1.
    std::vector<std::string> crcs;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("\"crc32\":\"");
        // The marker is 9 characters long, so the eight hex digits begin at at + 9. Its opening
        // quote keeps it from matching inside a name such as "frames_crc32".
        if (at != std::string::npos) crcs.push_back(line.substr(at + 9, 8));
    }
    return crcs;
}

// What a replay file's frames_crc32 must be for these CRCs of every frame:
// the CRC of them in frame order, four bytes each, most significant first.
std::string chained_crc(const std::vector<std::string>& crcs) {
    // Each update continues from the value the last one returned, so the result depends on the
    // order of the frames as well as on their CRCs. An empty list gives the text of 0.
    std::uint32_t chained = 0;
    for (const std::string& crc : crcs) {
        const unsigned long value = std::stoul(crc, nullptr, 16);
        // The shifts fix the byte order whatever the machine's own is: "0badc0de" goes in as 0B,
        // AD, C0, DE. The casts drop the higher bits.
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        chained = formats::portable_crc32_update(chained, bytes, sizeof bytes);
    }
    return formats::crc32_text(chained);
}

// Records a reference run before each test and keeps the CRCs of its frames. line() builds the
// text of a replay file from them, with single fields changed on request, and write() puts that
// text where the renderer can read it. Googletest makes a new fixture for each test, so no test
// sees another's files.
class replay_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        const process_result run = run_render({"--seed", "500", "--frames", "120", "--keys", good_keys, "--trace"});
        // These have to be ASSERTs: a fatal failure in SetUp keeps the test body from running, and
        // line() calls crcs_.back(), which must not happen on an empty list.
        ASSERT_EQ(run.status, 0) << run.err;
        crcs_ = run_crcs(run.out);
        ASSERT_EQ(crcs_.size(), 120u);
    }
    // The numbers are passed as text so that a test can write values no integer type would hold,
    // such as 5.5 or a 23-digit frame count. Seed and frames go in bare, keys and crc between
    // quotes. An empty crc stands for the recorded last frame's, so an empty "crc32" field cannot
    // be made here. The text ends in "}\n", which the test that inserts extra fields counts on.
    std::string line(const std::string& seed = "500", const std::string& frames = "120", const std::string& keys = good_keys,
                     const std::string& crc = "") const {
        return "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":" + seed + ",\"frames\":" + frames + ",\"keys\":\"" +
               keys + "\",\"crc32\":\"" + (crc.empty() ? crcs_.back() : crc) + "\"}\n";
    }
    std::string write(const std::string& text) const {
        const std::string path = scratch_ / "run.replay";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a renderer can open the file. Every call uses the same path and replaces what the
        // call before it wrote.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    scratch_directory scratch_;
    std::vector<std::string> crcs_;
};

TEST_F(replay_file_test, a_good_file_replays_with_its_frames_and_an_unknown_field_is_ignored) {
    std::string text = line();
    // size() - 2 is the place just before the closing "}\n", so the new fields, which bring their
    // own leading comma, become the last ones of the object. The nested object and array make the
    // reader skip a whole value, not just a plain string or number.
    text.insert(text.size() - 2, ",\"program\":\"ifsdrift 9.9\",\"date\":{\"day\":[1,2.5e3,null,true]}");
    const std::string gif = scratch_ / "run.gif";
    const process_result run = run_render({"--replay", write(text), "--trace", "--gif", gif, "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    // All 120 CRCs are compared, while the file itself holds only the last one.
    EXPECT_EQ(run_crcs(run.out), crcs_);
    EXPECT_TRUE(std::filesystem::exists(gif));
}

// The four fields are handed to line() as they are, so an empty crc means the recorded one here
// too.
struct divergence_case {
    const char* name;
    std::string seed, frames, keys, crc;
    std::string message;  // "" for the standard one about the CRC
};

TEST_F(replay_file_test, a_changed_field_is_a_divergence_with_status_1_and_no_output) {
    // Each row departs from the recording in one respect. In "a key's frame", n moves from frame
    // 60 to 91, which puts it behind the 3 at frame 90 and so changes the order of the commands.
    const std::vector<divergence_case> cases = {
        {"seed", "501", "120", good_keys, "", ""},
        // Each frame is drawn afresh from the maps and the weights, so a key
        // moved matters where it changes the order of the commands.
        {"a key's frame", "500", "120", "30:e,90:3,91:n", "", ""},
        {"a key", "500", "120", "30:e,60:n,90:2", "", ""},
        {"the crc", "500", "120", good_keys, "0badc0de", ""},
        {"a quit key early", "500", "120", "30:e,60:x", "",
         "replay diverged: the run ended at frame 60, the recording has 120"},
    };
    for (const divergence_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case, so a GIF left by one could not be mistaken for
        // another's. The spaces and the apostrophe do no harm, since run_render passes arguments
        // without a shell.
        const std::string gif = scratch_ / (std::string(c.name) + ".gif");
        const process_result run = run_render({"--replay", write(line(c.seed, c.frames, c.keys, c.crc)), "--gif", gif, "--quiet"});
        EXPECT_EQ(run.status, 1);
        if (c.message.empty()) {
            // rfind with position 0 can match only at the start, so this asks whether the message
            // begins with the text. The CRC the run came to is left open, as the test has no value
            // for it.
            EXPECT_EQ(run.err.rfind("ifsdrift-render: replay diverged: frame 120 has crc32 ", 0), 0u) << run.err;
            // The message must quote the file's value, which is 0badc0de in the case that changes
            // the CRC and the recorded last one in the others.
            const std::string recorded = c.crc.empty() ? crcs_.back() : c.crc;
            EXPECT_NE(run.err.find(", the recording says " + recorded + "\n"), std::string::npos) << run.err;
        } else {
            // A run that ends early is reported by its frame count, with no CRC in the message, so
            // the whole text is known and can be compared exactly.
            EXPECT_EQ(run.err, "ifsdrift-render: " + c.message + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(gif));
    }
}

// A diverged or failed run leaves every file as it was: the one PNG and the
// frames of --png (here over a folder's earlier ones) are put in place only
// once the run is known good.
TEST_F(replay_file_test, a_diverged_or_failed_run_leaves_the_files_as_they_were) {
    const std::filesystem::path frames = scratch_.path() / "frames";
    const std::string still = scratch_ / "one.png";
    // Two ways to fail late: the first run draws the recorded pictures but is held to a wrong CRC,
    // the second cannot write its GIF because every write to /dev/full fails with "no space left".
    // The replay is written once, here, and the loop below does not touch it.
    const std::vector<std::vector<std::string>> runs = {
        {"--replay", write(line("500", "120", good_keys, "0badc0de"))},
        {"--seed", "500", "--frames", "120", "--gif", "/dev/full"},
    };
    for (const std::vector<std::string>& run_arguments : runs) {
        SCOPED_TRACE(run_arguments[0]);
        // Both runs use the same folder, so it is emptied and given its one earlier file again;
        // otherwise the second run would be judged on what the first left.
        std::filesystem::remove_all(frames);
        std::filesystem::create_directories(frames);
        std::ofstream(frames / "frame-000001.png") << "earlier";
        std::ofstream(still) << "earlier";
        std::vector<std::string> arguments = run_arguments;
        arguments.insert(arguments.end(), {"--png", frames.string(), "--frame-png", still, "--at", "60", "--quiet"});
        const process_result run = run_render(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(read_file(still) == "earlier") << "the one PNG was replaced";
        // Comparing the whole listing catches added frames as well as leftover temporary files,
        // since a directory iterator also returns names that begin with a dot.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(frames)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"frame-000001.png"});
        EXPECT_TRUE(read_file(frames / "frame-000001.png") == "earlier") << "the earlier frame was replaced";
        // The single PNG's folder is the scratch directory itself, so a hidden temporary file for
        // it would turn up here.
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
        }
    }
}

// An output that is the replay being played (by its name, through a link,
// or as standard output, through a shell) is refused, naming both; the
// replay stays as it was.
TEST_F(replay_file_test, an_output_that_is_the_replay_is_refused) {
    const std::string text = line();
    const std::string path = write(text);
    // The link has another name and extension than the replay, so comparing the paths as text
    // would not show that both are one file.
    const std::string link = scratch_ / "link.gif";
    std::filesystem::create_symlink(path, link);
    const std::string replay = "'" + path + "'";
    // The redirections are >> and 1<> because neither empties the file when the shell opens it. A
    // plain > would truncate the replay before the renderer started, and the test would then see
    // an empty file instead of a refusal.
    const struct {
        const char* name;
        std::string command;  // after the renderer and --replay FILE
        std::string message;
    } cases[] = {
        {"--gif", "--gif " + replay, "--gif " + path + " and --replay " + path + " cannot be given together"},
        {"--gif through a link", "--gif '" + link + "'", "--gif " + link + " and --replay " + path + " cannot be given together"},
        {"--frame-png", "--frame-png " + replay + " --at 5", "--frame-png " + path + " and --replay " + path + " cannot be given together"},
        {"--png into its folder", "--png '" + scratch_.path().string() + "'",
         "--png " + scratch_.path().string() + " and --replay " + path + " cannot be given together"},
        {"--trace", "--trace >> " + replay, "--trace (standard output) and --replay " + path + " cannot be given together"},
        {"--gif -", "--gif - 1<> " + replay, "--gif - (standard output) and --replay " + path + " cannot be given together"},
    };
    const std::string err = scratch_ / "err";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This goes through a shell, unlike run_render, because the cases need standard output
        // opened on the replay itself. Standard error goes to a file of its own so that the
        // message can be read in every case.
        const std::string command = std::string("'") + IFSDRIFT_RENDER + "' --replay " + replay + " " + c.command + " 2>'" + err + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(read_file(err).find("ifsdrift-render: " + c.message), std::string::npos) << read_file(err);
        EXPECT_EQ(read_file(path), text);
    }
}

struct bad_file_case {
    const char* name;
    std::string text;
    std::string message;  // what the error says after the file's name
};

TEST_F(replay_file_test, a_bad_file_is_refused_with_status_2_naming_the_field_and_nothing_is_written) {
    const std::string good = line();
    // All the keys are at frame 1, so they are in order and within the 120 frames, and only their
    // number can be the reason for the refusal. The text comes to about 40 million bytes.
    std::string ten_million_keys = "1:e";
    for (int i = 1; i < 10'000'000; ++i) ten_million_keys += ",1:e";
    // Several rows also lack later fields, so the expected messages fix the order of the checks:
    // {"version":1} is reported for its missing format and not for its missing seed, and version 2
    // is refused before the absent seed is noticed.
    const std::vector<bad_file_case> cases = {
        {"empty", "", "the file is empty"},
        {"truncated", good.substr(0, good.size() / 2), "the file ends inside the object (truncated?)"},
        {"not JSON", "seed=500 frames=120\n", "not JSON: it does not start with '{'"},
        {"two objects", good + good, "not JSON: more follows the object"},
        {"no format", "{\"version\":1}", "no \"format\" field"},
        {"a wrong format", "{\"format\":\"gif\",\"version\":1}", "\"format\": \"gif\" is not \"ifsdrift-replay\""},
        {"an unknown version", "{\"format\":\"ifsdrift-replay\",\"version\":2}",
         "\"version\": 2 is not a version this program reads (1)"},
        {"a version as text", "{\"format\":\"ifsdrift-replay\",\"version\":\"1\"}", "\"version\": is not a number"},
        {"a seed out of range", line("65536"), "\"seed\": '65536' is not a whole number from 0 to 65535"},
        {"a negative seed", line("-1"), "\"seed\": '-1' is not a whole number from 0 to 65535"},
        {"a fractional seed", line("5.5"), "\"seed\": '5.5' is not a whole number from 0 to 65535"},
        {"negative frames", line("500", "-3"), "\"frames\": '-3' is not a whole number from 1 to 1000000000"},
        {"no frames", line("500", "0"), "\"frames\": '0' is not a whole number from 1 to 1000000000"},
        {"huge frames", line("500", "99999999999999999999999"),
         "\"frames\": '99999999999999999999999' is not a whole number from 1 to 1000000000"},
        {"ten million keys", line("500", "120", ten_million_keys), "\"keys\": more than 1000000 keys"},
        {"keys out of order", line("500", "120", "60:n,30:e"), "\"keys\": the keys are not in frame order"},
        {"a key after the last frame", line("500", "120", "30:e,121:n"),
         "\"keys\": a key at frame 121, after the last frame (120)"},
        {"an unknown key", line("500", "120", "30:bogus"), "\"keys\": unknown key name 'bogus'"},
        {"a short crc", line("500", "120", good_keys, "abc"), "\"crc32\": \"abc\" is not eight hex digits"},
        {"a field twice", "{\"format\":\"ifsdrift-replay\",\"format\":\"ifsdrift-replay\"}",
         "field \"format\" is given twice"},
    };
    for (const bad_file_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        const std::string gif = scratch_ / "never.gif";
        const process_result run = run_render({"--replay", path, "--gif", gif, "--trace"});
        EXPECT_EQ(run.status, 2);
        // The whole of standard error is compared, so a second complaint or a missing hint fails
        // too. Status 2 with the hint marks bad input, where a run that diverged gives 1.
        EXPECT_EQ(run.err, "ifsdrift-render: " + path + ": " + c.message + "\nTry 'ifsdrift-render --help'.\n");
        // --trace was asked for, so empty output shows that the file was refused before any frame
        // was reported.
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(gif));
    }
    const process_result missing = run_render({"--replay", scratch_ / "absent.replay", "--trace"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read " + (scratch_ / "absent.replay") + ": No such file or directory"),
              std::string::npos);
}

// A command whose effect a later one draws over: 107:q for 107:e changes
// frames 108 to 194 and leaves the last screen as it was.
TEST(replay_every_frame, a_frame_that_differs_is_a_divergence_though_the_last_screen_agrees) {
    scratch_directory scratch;
    // The e at frame 107 is the key that the cases replace, and the t at frame 195 draws over its
    // effect.
    const process_result recorded = run_render({"--seed", "500", "--frames", "300", "--keys", "107:e,195:t", "--trace"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::vector<std::string> crcs = run_crcs(recorded.out);
    ASSERT_EQ(crcs.size(), 300u);
    const std::string head = "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":500,\"frames\":300,";
    const std::string crc = "\"crc32\":\"" + crcs.back() + "\"";
    // This begins with a comma so that it can be put after crc or left out, which gives a file
    // with or without the chained CRC.
    const std::string every = ",\"frames_crc32\":\"" + chained_crc(crcs) + "\"";
    struct play_case {
        const char* name;
        std::string keys, fields;
        int status;
        std::string message;
    };
    // The last row drops 195:t, so the last screen and the chained CRC both differ. The message
    // expected is the one about frame 300, so the last screen's CRC takes precedence.
    const std::vector<play_case> cases = {
        {"as recorded", "107:e,195:t", crc + every, 0, ""},
        {"a key changed", "107:q,195:t", crc + every, 1,
         "ifsdrift-render: replay diverged: frames 1 to 300 have frames_crc32 "},
        // Files from before every frame was kept: held to the last screen alone.
        {"a key changed, an older file", "107:q,195:t", crc, 0, ""},
        {"the last screen changed too", "107:q", crc + every, 1, "ifsdrift-render: replay diverged: frame 300 has crc32 "},
    };
    for (const play_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "run.replay";
        std::ofstream(path, std::ios::binary) << head << "\"keys\":\"" << c.keys << "\"," << c.fields << "}\n";
        const std::string gif = scratch / "run.gif";
        const process_result run = run_render({"--replay", path, "--gif", gif, "--quiet"});
        EXPECT_EQ(run.status, c.status) << run.err;
        // Only the beginning is compared, because the CRCs that follow are not known here. For a
        // row with an empty message both sides are empty strings, and its status is what counts.
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        if (c.status == 1) {
            EXPECT_NE(run.err.find("the recording says"), std::string::npos) << run.err;
            // A single line end means a single message, even when both CRCs disagree.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(std::filesystem::exists(gif), c.status == 0);
        // The next row uses the same path, and a GIF left from this one would make its check for
        // existence meaningless.
        std::filesystem::remove(gif);
    }
}

// Text from the file reaches the terminal escaped and, when long, cut.
TEST(replay_messages, escape_control_characters_and_cut_long_texts) {
    scratch_directory scratch;
    // 1 << 20 is 1048576, the byte count that the shortened message has to give after the first 64
    // characters.
    const std::string long_name(1 << 20, 'n');
    struct message_case {
        const char* name;
        std::string text;
        std::string message;  // what the error says after the file's name
    };
    const std::vector<message_case> cases = {
        {"a format that retitles and clears", "{\"format\":\"\\u001b]2;owned\\u0007\\u001b[2J\",\"version\":1}",
         "\"format\": \"\\x1B]2;owned\\x07\\x1B[2J\" is not \"ifsdrift-replay\""},
        {"a format with a NUL", "{\"format\":\"a\\u0000b\",\"version\":1}", "\"format\": \"a\\x00b\" is not \"ifsdrift-replay\""},
        // OSC 52 (set the clipboard), ST and CSI 2J (clear) in their eight-bit forms.
        {"a format that sets the clipboard and clears, in C1 controls",
         "{\"format\":\"\\u009d52;c;eA==\\u009c\\u009b2J\",\"version\":1}",
         "\"format\": \"\\u009D52;c;eA==\\u009C\\u009B2J\" is not \"ifsdrift-replay\""},
        {"a format turned round by a bidirectional override", "{\"format\":\"\\u202eyalper-tfirdsfi\",\"version\":1}",
         "\"format\": \"\\u202Eyalper-tfirdsfi\" is not \"ifsdrift-replay\""},
        {"a long name twice", "{\"" + long_name + "\":1,\"" + long_name + "\":2}",
         "field \"" + std::string(64, 'n') + "... (1048576 bytes)\" is given twice"},
        {"a long bad key", "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":1,\"frames\":9,\"keys\":\"1:" +
                               std::string(131000, 'k') + "\",\"crc32\":\"00000000\"}",
         "\"keys\": unknown key name '" + std::string(64, 'k') + "... (131000 bytes)'"},
        {"a long format", "{\"format\":\"" + std::string(100, 'f') + "\",\"version\":1}",
         "\"format\": \"" + std::string(64, 'f') + "... (100 bytes)\" is not \"ifsdrift-replay\""},
        // A file cut inside true, false or null, a line end kept after the cut.
        {"cut inside true", "{\"format\":\"ifsdrift-replay\",\"version\":1,\"x\":tru\n",
         "the file ends inside the object (truncated?)"},
        {"cut inside null", "{\"format\":\"ifsdrift-replay\",\"x\":[nul \r\n", "the file ends inside the object (truncated?)"},
        {"a bad frames_crc32", "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":1,\"frames\":9,\"keys\":\"\","
                               "\"crc32\":\"00000000\",\"frames_crc32\":\"00x\"}",
         "\"frames_crc32\": \"00x\" is not eight hex digits"},
        {"a frames_crc32 that is no string", "{\"format\":\"ifsdrift-replay\",\"version\":1,\"seed\":1,\"frames\":9,"
                                              "\"keys\":\"\",\"crc32\":\"00000000\",\"frames_crc32\":7}",
         "\"frames_crc32\": is not a string"},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "bad.replay";
        std::ofstream(path, std::ios::binary) << c.text;
        const process_result run = run_render({"--replay", path, "--trace"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "ifsdrift-render: " + path + ": " + c.message + "\nTry 'ifsdrift-render --help'.\n");
    }
    // /etc/passwd is a regular file, so a path below it fails with "Not a directory" whatever
    // rights the test runs with. That is a failed output, hence status 1 and no hint about --help.
    const process_result named = run_render({"--seed", "1", "--frames", "3", "--gif", "/etc/passwd/\x1b]2;owned\x07.gif"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "ifsdrift-render: cannot write /etc/passwd/\\x1B]2;owned\\x07.gif: Not a directory\n");
    // C1 controls, an override and a byte that is not UTF-8 in names: the
    // file's, and the output's.
    const std::string strange_name = scratch / "\u009b2J\u202e\xff.replay";
    // An empty object is enough to be refused, and the refusal prints the file's name, which is
    // what is examined here.
    std::ofstream(strange_name, std::ios::binary) << "{}";
    const process_result strange_replay = run_render({"--replay", strange_name, "--trace"});
    EXPECT_EQ(strange_replay.status, 2);
    // The / binds tighter than the +, so the scratch path is joined to the escaped name first. The
    // byte FF is not valid UTF-8 and is shown as \xFF, while the two characters before it are
    // shown by code point.
    EXPECT_EQ(strange_replay.err, "ifsdrift-render: " + scratch / "\\u009B2J\\u202E\\xFF.replay" +
                                      ": no \"format\" field\nTry 'ifsdrift-render --help'.\n");
    const process_result strange_output = run_render({"--seed", "1", "--frames", "3", "--gif", "/etc/passwd/\u009b2J\u202e\xff.gif"});
    EXPECT_EQ(strange_output.status, 1);
    EXPECT_EQ(strange_output.err, "ifsdrift-render: cannot write /etc/passwd/\\u009B2J\\u202E\\xFF.gif: Not a directory\n");
    // The same key name on the command line is cut in the same way, with --keys named in place of
    // the file and its field.
    const process_result keys = run_render({"--seed", "1", "--frames", "3", "--trace", "--keys", "1:" + std::string(131000, 'k')});
    EXPECT_EQ(keys.status, 2);
    EXPECT_EQ(keys.err, "ifsdrift-render: --keys: unknown key name '" + std::string(64, 'k') +
                            "... (131000 bytes)'\nTry 'ifsdrift-render --help'.\n");
}

// Started with standard output closed, the GIF's temporary file would take
// its descriptor, and what goes to standard output would be written into
// the GIF; the trace, which would go nowhere, is refused.
TEST(standard_streams, a_closed_one_is_not_taken_by_an_output_file) {
    scratch_directory scratch;
    // A run with its streams open gives the GIF to compare with, byte for byte.
    const std::string expected_gif = scratch / "expected.gif";
    ASSERT_EQ(run_render({"--seed", "3", "--frames", "20", "--gif", expected_gif, "--quiet"}).status, 0);
    const std::string gif = scratch / "run.gif";
    // start_render calls this after it has put the output file on descriptor 1, so the close
    // really leaves 1 free when the renderer starts. POSIX open returns the lowest free
    // descriptor, which would then be 1. A lambda without captures converts to the plain function
    // pointer that start_render takes.
    const process_result run = run_render({"--seed", "3", "--frames", "20", "--gif", gif, "--quiet"}, [] { ::close(STDOUT_FILENO); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(gif), read_file(expected_gif));
    const process_result traced =
        run_render({"--seed", "3", "--frames", "20", "--gif", gif, "--trace", "--quiet"}, [] { ::close(STDOUT_FILENO); });
    EXPECT_EQ(traced.status, 2);
    EXPECT_EQ(traced.err, "ifsdrift-render: --trace: standard output is closed\n");
    // The refused run was given the same GIF path, and what the run before it wrote there must
    // still be intact.
    EXPECT_EQ(read_file(gif), read_file(expected_gif));
}

TEST_F(replay_file_test, a_replay_brings_its_own_seed_keys_and_frames) {
    const std::string path = write(line());
    // An empty --keys is refused as well, so it is the option being given that counts and not its
    // value. The first element spells out its type because the loop cannot deduce one from nested
    // braces alone.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--seed", "5"}, {"--keys", "1:e"}, {"--keys", ""}, {"--frames", "10"}}) {
        std::vector<std::string> arguments = {"--replay", path, "--trace"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const process_result run = run_render(arguments);
        EXPECT_EQ(run.status, 2) << extra[0];
        EXPECT_NE(run.err.find("--replay and " + extra[0] + " cannot be given together"), std::string::npos) << run.err;
    }
}

TEST(replay_text, reads_back_every_kind_of_key) {
    // The values sit at the edges: the highest seed the reader accepts, a CRC whose leading zeros
    // must be kept to make eight digits, and one with its top bit set, which would not fit a
    // signed 32-bit number.
    formats::replay run;
    run.seed = 65535;
    run.frames = 40;
    run.crc32 = 0x0012abcd;
    run.frames_crc32 = 0xfe00a001;
    // A quote and a backslash need JSON escapes; ',' and ':' are keys too.
    for (const auto& [frame, character, scan] : std::vector<std::tuple<int, int, int>>{
             {1, '"', 0}, {1, '\\', 0}, {2, ',', 0}, {2, ':', 0}, {3, 3, 0x2e}, {4, 0, 0x3b}, {5, 0x7f, 0x0e}, {40, 0xe9, 0}}) {
        // Frames 1 and 2 carry two keys each, so the order within a frame has to survive as well.
        // The list also has keys with character 0 and only a scan code, a character above ASCII,
        // and one at frame 40, the last frame allowed.
        run.keys.push_back({frame, {static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)}});
    }
    const std::string text = formats::replay_text(run, "ifsdrift test");
    // The first line end must also be the last character, so the text is exactly one line. A text
    // with no line end fails too, since find then returns npos.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    const formats::read_replay_result read = formats::read_replay(text);
    ASSERT_EQ(read.error, "") << text;
    EXPECT_EQ(read.run.seed, run.seed);
    EXPECT_EQ(read.run.frames, run.frames);
    EXPECT_EQ(read.run.crc32, run.crc32);
    EXPECT_EQ(read.run.frames_crc32, run.frames_crc32);
    // The sizes must agree before the loop indexes both lists, or a shorter result would be read
    // past its end.
    ASSERT_EQ(read.run.keys.size(), run.keys.size());
    for (std::size_t i = 0; i < run.keys.size(); ++i) {
        EXPECT_EQ(read.run.keys[i].frame, run.keys[i].frame);
        EXPECT_EQ(read.run.keys[i].key.character, run.keys[i].key.character);
        EXPECT_EQ(read.run.keys[i].key.scan_code, run.keys[i].key.scan_code);
    }
}

}  // namespace
