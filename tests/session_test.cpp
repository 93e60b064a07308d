// One run of the program as a host gives it: what decides how it ended, the
// exit status for each way out, and the machine's test settings.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/formats/crc32.hpp"
#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/formats/screen_crc.hpp"
#include "hosts/common/session.hpp"

namespace ifsdrift::host {
namespace {

// A stop by signal n has to give status 128 + n and hand n on, so SIGTERM (15) gives 143 and
// killed_by 15. Causes that are not signals keep killed_by at 0 even where the status looks like a
// signal's: a typed break gives 130 and a lost terminal 129, yet the process exits normally.
TEST(how_process_ends, each_way_out_ends_as_the_ways_out_table_gives) {
    const struct {
        // The braces fill the cause, then the program's own exit status, then the signal number.
        // Fields left out of a row keep their defaults.
        run_end end;
        int status;
        int killed_by;
    } cases[] = {
        {{stop_cause::program_returned, 0}, 0, 0},
        {{stop_cause::program_returned, 1}, 1, 0},  // an allocation failure
        {{stop_cause::run_complete}, 0, 0},
        {{stop_cause::window_closed}, 0, 0},
        {{stop_cause::break_typed}, 130, 0},  // a key, not a signal
        {{stop_cause::stop_signal, 0, SIGINT}, 130, SIGINT},
        {{stop_cause::stop_signal, 0, SIGTERM}, 143, SIGTERM},
        {{stop_cause::stop_signal, 0, SIGHUP}, 129, SIGHUP},
        {{stop_cause::stop_signal, 0, SIGQUIT}, 131, SIGQUIT},
        {{stop_cause::stop_signal, 0, SIGPIPE}, 141, SIGPIPE},
        {{stop_cause::stop_signal, 0, SIGRTMAX}, 128 + SIGRTMAX, SIGRTMAX},
        {{stop_cause::terminal_gone}, 129, 0},
        {{stop_cause::output_failed}, 1, 0},
        {{stop_cause::host_failed}, 1, 0},
        {{stop_cause::usage_error}, 2, 0},
    };
    for (const auto& c : cases) {
        const process_end end = how_process_ends(c.end);
        EXPECT_EQ(end.status, c.status) << "cause " << static_cast<int>(c.end.cause);
        EXPECT_EQ(end.signal_number, c.killed_by) << "cause " << static_cast<int>(c.end.cause);
    }
}

// What the host saw, in order: a cause recorded, or a signal (a number).
struct seen {
    // An event carries one of the two: an empty cause or a signal_number of 0 means that half did
    // not happen.
    std::optional<stop_cause> cause;
    int signal_number = 0;
};

// The rows fix an order of rank: a signal first, then a failure (output_failed, terminal_gone),
// then a request to stop, with the first to come winning inside a rank. A request counts if the
// program was broken off; if it returned by itself, its own end stands, but a write failure still
// replaces that.
TEST(stop_record, decides_the_end_by_what_came_and_how_the_program_ended) {
    // The pair is the program's exit status and whether it was broken off, so broken{0, true}
    // stands for a run that was stopped from outside.
    const pc::run_result returned{0, false}, failed{1, false}, broken{0, true};
    const struct {
        const char* name;
        std::vector<seen> events;
        pc::run_result result;
        stop_cause cause;
        int status;
    } cases[] = {
        {"nothing: the program's own end", {}, returned, stop_cause::program_returned, 0},
        {"an allocation failure", {}, failed, stop_cause::program_returned, 1},
        {"a break with nothing recorded", {}, broken, stop_cause::run_complete, 0},
        {"Ctrl-C typed and reached", {{stop_cause::break_typed}}, broken, stop_cause::break_typed, 130},
        {"Ctrl-C typed but a quit key read first", {{stop_cause::break_typed}}, returned, stop_cause::program_returned, 0},
        {"the first request counts", {{stop_cause::window_closed}, {stop_cause::break_typed}}, broken,
         stop_cause::window_closed, 0},
        {"the first request counts, the other way", {{stop_cause::break_typed}, {stop_cause::window_closed}}, broken,
         stop_cause::break_typed, 130},
        {"a signal beats a request", {{stop_cause::window_closed}, {std::nullopt, SIGTERM}}, broken,
         stop_cause::stop_signal, 143},
        {"a signal beats a failure", {{stop_cause::terminal_gone}, {std::nullopt, SIGHUP}}, broken,
         stop_cause::stop_signal, 129},
        {"the first signal counts", {{std::nullopt, SIGINT}, {std::nullopt, SIGTERM}}, broken, stop_cause::stop_signal, 130},
        {"the terminal gone beats Ctrl-C", {{stop_cause::break_typed}, {stop_cause::terminal_gone}}, broken,
         stop_cause::terminal_gone, 129},
        {"a write failure beats the program's end", {{stop_cause::output_failed}}, returned, stop_cause::output_failed, 1},
        {"a write failure beats the frames done", {{stop_cause::run_complete}, {stop_cause::output_failed}}, broken,
         stop_cause::output_failed, 1},
        {"the first failure counts", {{stop_cause::output_failed}, {stop_cause::terminal_gone}}, broken,
         stop_cause::output_failed, 1},
    };
    for (const auto& c : cases) {
        stop_record record;
        // Events go in one by one in list order, because the order decides between two of the same
        // rank: window_closed before break_typed gives status 0, the reverse gives 130.
        for (const seen& event : c.events) {
            if (event.cause) record.record(*event.cause);
            if (event.signal_number != 0) record.record_signal(event.signal_number);
        }
        const run_end end = record.end(c.result);
        EXPECT_EQ(end.cause, c.cause) << c.name;
        EXPECT_EQ(how_process_ends(end).status, c.status) << c.name;
        // For causes other than stop_signal the expected number is 0, so that a process which was
        // not stopped by a signal is never told to die by one.
        EXPECT_EQ(how_process_ends(end).signal_number, end.cause == stop_cause::stop_signal ? end.signal_number : 0) << c.name;
    }
}

// A console that does what the test says at each poll, and ends the run
// after a hundred frames if nothing else has.
class scripted_console final : public run_host {
public:
    // The console keeps a reference to the session, so the session must be declared first and
    // outlive it. at_poll must hold a callable, since calling an empty std::function throws.
    scripted_console(session& run, std::function<void(session&, int)> at_poll) : run_(run), at_poll_(std::move(at_poll)) {}
    void console_poll() override {
        // The count goes up before the call, so the test's function sees 1 at the first poll, and
        // polls includes the poll at which the run ended.
        at_poll_(run_, ++polls);
        // If the function has already asked for a stop, the limit below must not add run_complete
        // to what the session has recorded.
        if (run_.stopping()) return;
        // The limit keeps a test from running forever when the end it waits for does not come. A
        // count of 100 also tells a test that nothing stopped the run earlier.
        if (polls >= 100) run_.stop(stop_cause::run_complete);
    }
    int polls = 0;

private:
    session& run_;
    std::function<void(session&, int)> at_poll_;
};

// A keystroke is the character followed by the key's PC scan code: 0x2E is the C key, 0x02 the 1
// key and 0x2D the X key.
constexpr pc::keystroke ctrl_c{pc::ctrl_c, 0x2E};
constexpr pc::keystroke lock_one_map{'1', 0x02};  // a command: the program runs on
constexpr pc::keystroke quit{'x', 0x2D};

TEST(session, a_ctrl_c_at_the_head_of_the_buffer_breaks_with_130) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll == 3) s.type_key(ctrl_c);
    });
    run.run(console);
    EXPECT_EQ(run.end().cause, stop_cause::break_typed);
    EXPECT_EQ(how_process_ends(run.end()).status, 130);
    // The key is typed at poll 3, which leaves the program at most one more poll before it must
    // have met the break.
    EXPECT_LE(console.polls, 4);
}

TEST(session, a_ctrl_c_into_a_full_type_ahead_buffer_breaks_at_once) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll != 2) return;
        // The loop fills the buffer exactly, so the Ctrl-C that follows finds no free place and
        // other keys stand before it. The break must therefore come from the typing itself and not
        // from the program reading its way to the key.
        for (int i = 0; i < pc::dos_console::type_ahead_keys; ++i) s.type_key(lock_one_map);
        s.type_key(ctrl_c);  // no room: dropped, but the break is not
    });
    run.run(console);
    EXPECT_EQ(console.polls, 2) << "the program read a queued command first";
    EXPECT_EQ(how_process_ends(run.end()).status, 130);
}

// Both keys arrive in the same poll, with the quit key at the head of the buffer. The program
// reads it and returns before it gets to the Ctrl-C, so the status is 0 and not 130, although a
// break was typed.
TEST(session, a_quit_key_read_before_a_ctrl_c_is_the_programs_own_end) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll != 2) return;
        s.type_key(quit);
        s.type_key(ctrl_c);
    });
    run.run(console);
    EXPECT_EQ(run.end().cause, stop_cause::program_returned);
    EXPECT_EQ(how_process_ends(run.end()).status, 0);
}

TEST(session, a_request_to_stop_ends_the_program_at_its_next_poll) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll == 5) s.stop(stop_cause::window_closed);
    });
    run.run(console);
    // The stop is asked for inside poll 5 and takes effect there: a sixth poll would mean that the
    // program drew another frame after the request.
    EXPECT_EQ(console.polls, 5);
    EXPECT_EQ(run.end().cause, stop_cause::window_closed);
    EXPECT_EQ(how_process_ends(run.end()).status, 0);
}

// A run of the plan at a console that types what the test says at each poll
// (and ends the run after a hundred frames if nothing else has).
struct planned_run {
    // These are results taken out of the session, which is local to run_plan_at and gone by the
    // time a test looks at them.
    run_end end;
    std::int64_t frames = 0;
    std::string divergence;
    std::vector<scripted_key> typed;
};

// The default function does nothing, which leaves the script or the replay in the plan to drive
// the run alone.
planned_run run_plan_at(run_plan plan, std::function<void(session&, int)> at_poll = [](session&, int) {}) {
    session run(machine_settings{}, std::move(plan));
    scripted_console console(run, std::move(at_poll));
    run.run(console);
    // The replay is settled before end() and replay_divergence() are read, so that the result
    // carries the outcome of the check and not just how the run stopped.
    run.settle_replay();
    return {run.end(), run.frames_drawn(), run.replay_divergence(), run.keys_typed()};
}

// The script is a list of frame:key pairs: "3:1,6:e" types 1 at frame 3 and e at frame 6. Only the
// parsed keys are taken from the result, so callers must pass a well-formed script. A frames value
// of nullopt sets no last frame.
run_plan scripted(std::uint16_t seed, const char* keys, std::optional<std::int64_t> frames) {
    run_plan plan;
    plan.seed = seed;
    plan.script = {parse_key_script(keys).keys, frames};
    return plan;
}

// With "4:x" and 50 frames the program reads the x at frame 4 and returns, so 4 frames are drawn.
// With "5:x" and 5 frames the limit is reached first, and the cause is run_complete. A scripted
// Ctrl-C also gives run_complete and status 0, where a person's would give break_typed and 130.
TEST(session, types_the_script_at_its_frames_and_stops_at_its_last) {
    const struct {
        const char* name;
        const char* keys;
        std::optional<std::int64_t> frames;
        stop_cause cause;
        std::int64_t frames_drawn;
    } cases[] = {
        {"the frames run out", "2:1,3:e", 7, stop_cause::run_complete, 7},
        {"a quit key ends it at the poll that typed it", "4:x", 50, stop_cause::program_returned, 4},
        {"a key at the last frame is typed, not read", "5:x", 5, stop_cause::run_complete, 5},
        {"a Ctrl-C in the script is the script's end, not a person's", "3:ctrl-c", 50, stop_cause::run_complete, 3},
    };
    for (const auto& c : cases) {
        const planned_run run = run_plan_at(scripted(7, c.keys, c.frames));
        EXPECT_EQ(run.end.cause, c.cause) << c.name;
        EXPECT_EQ(run.frames, c.frames_drawn) << c.name;
        // Both sides go through key_script_text, so the comparison is of the keys and frames and
        // not of how the script was spelled. It also shows that a key typed at the last frame is
        // recorded though the program never read it.
        EXPECT_EQ(key_script_text(run.typed), key_script_text(parse_key_script(c.keys).keys)) << c.name;
        EXPECT_EQ(how_process_ends(run.end).status, 0) << c.name;
    }
}

// A console whose person types at the poll and again after the script's keys.
class typing_console final : public run_host {
public:
    explicit typing_console(session& run) : run_(run) {}
    // This turn comes before the script's keys of the same frame, and script_typed() after them.
    // At frame 3 that gives e from here, 1 from the script, then 2 from script_typed().
    void console_poll() override {
        if (run_.frames_drawn() == 3) run_.type_key({'e', 0x12});  // kept as 'e', as records keep it
        // A character of 0 marks a key that has only a scan code; 0x3B is F1, which the key script
        // writes as f1.
        if (run_.frames_drawn() == 4) run_.type_key({0, 0x3B});
    }
    void script_typed() override {
        if (run_.frames_drawn() == 3) run_.type_key({'2', 0x03});
        // Noted at each turn, so after the run it holds the last frame that had one: 5 in a run of
        // 6 frames.
        last_turn = run_.frames_drawn();
    }
    std::int64_t last_turn = 0;

private:
    session& run_;
};

TEST(session, keys_typed_at_the_poll_go_before_the_scripts_and_those_after_it_follow_but_not_at_the_last_frame) {
    session run(machine_settings{}, scripted(7, "3:1", 6));
    typing_console console(run);
    run.run(console);
    EXPECT_EQ(key_script_text(run.keys_typed()), "3:e,3:1,3:2,4:f1");
    EXPECT_EQ(run.frames_drawn(), 6);
    EXPECT_EQ(console.last_turn, 5) << "no turn after the script at the last frame";
}

// A screen's CRC carried into the CRC of every frame's, as a replay file
// keeps it: four bytes, most significant first.
std::uint32_t chain_crc(std::uint32_t chained, std::uint32_t crc) {
    // Shifting the bytes out by hand fixes their order whatever the host's own is: 0x12345678 is
    // fed in as 12, 34, 56, 78. Passing the integer's memory instead would give another CRC on a
    // little-endian machine.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                   static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    return formats::portable_crc32_update(chained, bytes, sizeof bytes);
}

// A recording of seed 7 with one command, made by a first run of the same
// script: the replay that later runs are checked against.
formats::replay recorded_run() {
    std::uint32_t last_crc = 0;
    std::uint32_t chained = 0;
    session run(machine_settings{}, scripted(7, "3:1,6:e", 12));
    scripted_console console(run, [&](session& s, int) {
        // Overwritten at each poll, so what remains after the run is the CRC of the last screen,
        // while chained has taken in the CRCs of all the frames in order, starting from 0.
        last_crc = formats::screen_crc32(s.machine().vga);
        chained = chain_crc(chained, last_crc);
    });
    run.run(console);
    // The seed, frame count and keys repeat what the run above was given and must be changed
    // together with it, or playbacks of this recording will diverge.
    return {7, 12, parse_key_script("3:1,6:e").keys, last_crc, chained};
}

run_plan playing(formats::replay replay) {
    run_plan plan;
    // The seed is read before the replay is moved into play_back(); after that, replay is no
    // longer to be relied on.
    plan.seed = replay.seed;
    play_back(plan, std::move(replay));
    return plan;
}

TEST(session, a_playback_is_checked_when_it_ends_by_itself_and_only_then) {
    const formats::replay recorded = recorded_run();
    formats::replay other_screen = recorded;
    // Flipping one bit is enough to make the recorded CRC differ from the one the playback will
    // compute, while the run itself stays the same.
    other_screen.crc32 ^= 1;
    formats::replay another_frame = recorded;
    *another_frame.frames_crc32 ^= 1;
    formats::replay older_file = recorded;
    // An empty optional stands for a recording that has no CRC over all its frames, so there is
    // only the last screen's to compare.
    older_file.frames_crc32.reset();
    formats::replay quits_sooner = recorded;
    // The added x makes the program quit at frame 8 while the recording still claims 12 frames.
    // The expected message is about the length, not about the CRCs, which could not match either.
    quits_sooner.keys.push_back({8, {'x', 0}});
    // This key and the closing of the window below are paired with other_screen, a recording that
    // does diverge when left alone. An empty divergence there proves that the check was skipped
    // and did not merely pass.
    const auto key_at_4 = [](session& s, int poll) {
        if (poll == 4) s.type_key({'2', 0});
    };
    const auto closed_at_4 = [](session& s, int poll) {
        if (poll == 4) s.stop(stop_cause::window_closed);
    };
    const struct {
        const char* name;
        formats::replay replay;
        std::function<void(session&, int)> at_poll;
        stop_cause cause;
        std::string divergence;
    } cases[] = {
        {"as recorded", recorded, {}, stop_cause::run_complete, ""},
        {"another last screen", other_screen, {}, stop_cause::replay_diverged,
         "replay diverged: frame 12 has crc32 " + formats::crc32_text(recorded.crc32) + ", the recording says " +
             formats::crc32_text(other_screen.crc32)},
        {"another frame before the last", another_frame, {}, stop_cause::replay_diverged,
         "replay diverged: frames 1 to 12 have frames_crc32 " + formats::crc32_text(*recorded.frames_crc32) +
             ", the recording says " + formats::crc32_text(*another_frame.frames_crc32)},
        {"a file without every frame's CRC: the last screen alone", older_file, {}, stop_cause::run_complete, ""},
        {"the program ends sooner", quits_sooner, {}, stop_cause::replay_diverged,
         "replay diverged: the run ended at frame 8, the recording has 12"},
        {"a person's key ends it: nothing to check", other_screen, key_at_4, stop_cause::run_complete, ""},
        {"the window closed: nothing to check", other_screen, closed_at_4, stop_cause::window_closed, ""},
    };
    for (const auto& c : cases) {
        // Rows with {} hold an empty std::function, which would throw at the first poll. They use
        // the default argument of run_plan_at instead.
        const planned_run run = c.at_poll ? run_plan_at(playing(c.replay), c.at_poll) : run_plan_at(playing(c.replay));
        EXPECT_EQ(run.end.cause, c.cause) << c.name;
        EXPECT_EQ(run.divergence, c.divergence) << c.name;
    }
}

TEST(session, a_replay_file_keeps_the_seed_the_frames_the_keys_that_reached_the_buffer_and_the_last_screen) {
    const std::string path = testing::TempDir() + "session_test.replay";
    run_plan plan = scripted(7, "3:1", 12);
    auto file = std::make_unique<formats::output_file>();
    ASSERT_EQ(file->create(path, formats::output_kind::named_by_user), "");
    plan.replay_file = std::make_unique<replay_writer>(std::move(file), "test", plan.seed);
    session run(machine_settings{}, std::move(plan));
    std::uint32_t crc = 0;
    std::uint32_t chained = 0;
    scripted_console console(run, [&](session& s, int poll) {
        // A key typed live joins the scripted one in the file, so the keys read back are "3:1,6:e"
        // though the script held only "3:1".
        if (poll == 6) s.type_key({'e', 0x12});
        crc = formats::screen_crc32(s.machine().vga);
        chained = chain_crc(chained, crc);
    });
    run.run(console);
    // finish() has to come before the file is read back, because the replay file is completed or
    // given up by then.
    EXPECT_EQ(run.finish().status, 0);
    const formats::read_replay_result read = formats::read_replay_file(path);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.run.seed, 7);
    EXPECT_EQ(read.run.frames, 12);
    EXPECT_EQ(key_script_text(read.run.keys), "3:1,6:e");
    EXPECT_EQ(read.run.crc32, crc);
    // The value read is optional, and an empty optional never equals a number, so this also checks
    // that the field is in the file.
    EXPECT_EQ(read.run.frames_crc32, chained);
    std::remove(path.c_str());
}

TEST(session, a_run_that_drew_no_frame_writes_no_replay_file_and_says_so) {
    const std::string path = testing::TempDir() + "session_test_none.replay";
    run_plan plan = scripted(7, "", 12);
    auto file = std::make_unique<formats::output_file>();
    ASSERT_EQ(file->create(path, formats::output_kind::named_by_user), "");
    plan.replay_file = std::make_unique<replay_writer>(std::move(file), "test", plan.seed);
    // The third allocation fails while the program is still starting, so it ends before its first
    // poll and there is no screen to record.
    session run(machine_settings{.clock_seconds = std::nullopt, .failing_allocations = {3}}, std::move(plan));
    scripted_console console(run, [](session&, int) {});
    run.run(console);
    // Capturing starts after the run, so the two texts compared below are what finish() itself
    // writes: the program's own message on stdout and the host's on stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const process_end end = run.finish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ifsdrift: " + path + " not written: the program drew no frame\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), rand_table_message);
    EXPECT_EQ(end.status, 1);
    // access() fails when the path does not exist: the file that create() was asked for must not
    // be left behind.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(session, print_screen_saves_the_frame_named_for_seed_and_frame_and_a_failure_only_says_so) {
    const std::string directory = testing::TempDir() + "session_test_captures";
    const struct {
        std::string directory;
        // The name is made of the seed and the frame at which the key was pressed, here 7 and 3.
        // The second directory cannot be created by anyone, since /dev/null is not a directory.
        std::string saved;    // the file Print Screen leaves, if any
        bool says_why;
    } cases[] = {
        {directory, directory + "/ifsdrift-7-3.png", false},
        {"/dev/null/captures", "", true},
    };
    for (const auto& c : cases) {
        run_plan plan = scripted(7, "", 5);
        plan.capture_directory = c.directory;
        session run(machine_settings{}, std::move(plan));
        scripted_console console(run, [](session& s, int poll) {
            if (poll == 3) s.capture_screen();
        });
        testing::internal::CaptureStderr();
        run.run(console);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.frames_drawn(), 5) << c.directory << ": the run goes on";
        // rfind with position 0 can match only at the start, so this asks whether stderr begins
        // with the message. It must do so in the failing row and must not in the other.
        EXPECT_EQ(said.rfind("ifsdrift: Print Screen: ", 0) == 0, c.says_why) << said;
        if (!c.saved.empty()) {
            EXPECT_EQ(::access(c.saved.c_str(), F_OK), 0) << c.saved;
            std::remove(c.saved.c_str());
        }
    }
}

// Every signal whose default action ends the process (signal(7)): all but
// those that stop, continue or do nothing, SIGKILL, and the two that the C
// library keeps for itself below SIGRTMIN.
bool ends_the_process_by_default(int signal_number) {
    for (const int other : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL}) {
        if (signal_number == other) return false;
    }
    // Linux numbers its ordinary signals 1 to 31. With glibc SIGRTMIN is usually 34, so 32 and 33
    // fall in the gap and give false.
    return signal_number < 32 || signal_number >= SIGRTMIN;
}

void no_core_files() {
    // Both the soft and the hard limit are zero. The tests call this inside the child that is
    // about to die, so the limit does not touch the test process itself.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(stop_signals, are_every_signal_that_ends_the_process) {
    // Counting starts at 1 because signal 0 is no signal, only a way for kill() to probe a
    // process.
    for (int n = 1; n < NSIG; ++n) {
        EXPECT_EQ(ends_the_process(n), ends_the_process_by_default(n)) << n << " " << signal_name(n);
    }
    EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(signal_name(SIGRTMIN), "SIGRTMIN");
    // Real-time signals are named by their distance from SIGRTMIN, whose number is not fixed at
    // compile time. A signal that does not end the process gets its bare number instead of a name.
    EXPECT_EQ(signal_name(SIGRTMIN + 3), "SIGRTMIN+3");
    EXPECT_EQ(signal_name(SIGCHLD), "signal " + std::to_string(SIGCHLD));
}

// Each is seen at the next poll, the run ends there with its number, and
// the process ends by it, after what finish() writes.
TEST(session, a_stop_signal_ends_the_run_at_the_next_poll_and_the_process_by_that_signal) {
    // The child's exit codes tell how far it got: 99 means the run did not stop at poll 3 with
    // this signal, 98 a wrong status, 97 that end_process() returned. Any of them fails the test,
    // which accepts only death by the signal.
    for (int n = 1; n < NSIG; ++n) {
        if (!ends_the_process(n) || is_fault(n)) continue;
        SCOPED_TRACE(signal_name(n));
        // In a child: the signal's flag stays set for the life of the process.
        EXPECT_EXIT(
            {
                no_core_files();
                session run(machine_settings{});
                scripted_console console(run, [n](session&, int poll) {
                    // raise() returns only after a handler has run, so the signal is already known
                    // when this poll ends and polls must stay at 3.
                    if (poll == 3) std::raise(n);
                });
                run.run(console);
                if (console.polls != 3 || run.signal_number() != n) std::exit(99);
                const process_end end = run.finish("finished\n");
                if (end.status != 128 + n) std::exit(98);
                end_process(end);
                std::exit(97);
            },
            testing::KilledBySignal(n), "finished");
    }
}

TEST(session, a_signal_after_the_run_still_ends_the_process_by_it) {
    EXPECT_EXIT(
        {
            session run(machine_settings{});
            scripted_console console(run, [](session& s, int poll) {
                // The quit key gives the run an ordinary end with no signal in it, so what kills
                // the child can only be the signal raised afterwards.
                if (poll == 2) s.type_key(quit);
            });
            run.run(console);
            std::raise(SIGUSR1);  // while the host restores the screen
            end_process(run.finish());
            std::exit(97);
        },
        testing::KilledBySignal(SIGUSR1), "");
}

TEST(session, a_signal_ignored_from_the_start_stays_ignored) {
    // SIGHUP is set to ignored before the session is built, because the session has to find it so.
    // The child exits with 0 only if the run went on to the limit of 100 polls and finish() names
    // no signal.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);  // nohup
            session run(machine_settings{});
            scripted_console console(run, [](session&, int poll) {
                if (poll == 2) std::raise(SIGHUP);
            });
            run.run(console);
            const process_end end = run.finish();
            std::exit(console.polls == 100 && end.signal_number == 0 ? 0 : 99);
        },
        testing::ExitedWithCode(0), "");
}

void say_restored() {
    const char text[] = "restored\n";
    // write() may be called from a signal handler, which printf may not. The length leaves out the
    // terminating null: sizeof text is 10 and 9 bytes are written. The result is kept in an unused
    // variable to avoid a warning about ignoring it.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
}

// A fault cannot wait for the poll: the restore a host set runs at once,
// then the signal ends the process as it would have.
TEST(session, a_fault_runs_the_restore_at_once_then_ends_the_process_by_it) {
    const struct {
        const char* name;
        int signal_number;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*fault)();
    } cases[] = {
        {"SIGSEGV sent", SIGSEGV, [] { std::raise(SIGSEGV); }},
        {"SIGBUS sent", SIGBUS, [] { std::raise(SIGBUS); }},
        {"SIGFPE sent", SIGFPE, [] { std::raise(SIGFPE); }},
        {"abort()", SIGABRT, [] { std::abort(); }},
        {"an illegal instruction", SIGILL, [] { __builtin_trap(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern is anchored at both ends, so the restore must run exactly once and nothing
        // else may reach stderr. If the run survived the fault, the child would exit with 99 and
        // fail.
        EXPECT_EXIT(
            {
                no_core_files();
                session run(machine_settings{});
                set_fault_restore(say_restored);
                scripted_console console(run, [&c](session&, int poll) {
                    if (poll == 3) c.fault();
                });
                run.run(console);
                std::exit(99);
            },
            testing::KilledBySignal(c.signal_number), "^restored\n$");
    }
}

TEST(session, the_machine_gets_the_seed_and_the_settings_a_failing_allocation_ends_with_1_and_the_message) {
    session run(machine_settings{.clock_seconds = 99, .failing_allocations = {3}}, scripted(1234, "", std::nullopt));
    // The settings ask for a clock of 99, but the plan's seed of 1234 wins, since the clock is how
    // the program receives its seed.
    EXPECT_EQ(run.machine().clock.seconds(), 1234);
    scripted_console console(run, [](session&, int) {});
    run.run(console);
    EXPECT_EQ(console.polls, 0) << "no frame";
    EXPECT_EQ(run.machine().output.text(), rand_table_message);
    EXPECT_EQ(run.end().cause, stop_cause::program_returned);
    EXPECT_EQ(how_process_ends(run.end()).status, 1);
}

// A value counts only if the whole text is a number in range. The clock may be negative, an
// allocation number may not. One bad entry drops the whole list, so "1," gives no allocations. The
// last row is one past the largest 64-bit and 32-bit signed values.
TEST(machine_settings, come_from_the_test_variables_and_ignore_malformed_ones) {
    const struct {
        const char* clock;
        const char* failing;
        std::optional<std::int64_t> clock_seconds;
        std::vector<int> failing_allocations;
    } cases[] = {
        {nullptr, nullptr, std::nullopt, {}},
        {"1700000000", "3", 1700000000, {3}},
        {"-5", "0,2", -5, {0, 2}},
        {"12x", "1,", std::nullopt, {}},
        {"", "a", std::nullopt, {}},
        {" 7", "-1", std::nullopt, {}},
        {"9223372036854775808", "2147483648", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // A null value removes the variable, which is a different case from one that is set but
        // empty. setenv is told to overwrite, or the previous row's value would stay.
        const auto set = [](const char* name, const char* value) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        };
        set("IFSDRIFT_TEST_CLOCK", c.clock);
        set("IFSDRIFT_TEST_FAIL_ALLOCATION", c.failing);
        const machine_settings settings = machine_settings::from_environment();
        EXPECT_EQ(settings.clock_seconds, c.clock_seconds) << (c.clock ? c.clock : "unset");
        EXPECT_EQ(settings.failing_allocations, c.failing_allocations) << (c.failing ? c.failing : "unset");
    }
    // The environment belongs to the whole test process, so both variables are removed before
    // other tests run.
    unsetenv("IFSDRIFT_TEST_CLOCK");
    unsetenv("IFSDRIFT_TEST_FAIL_ALLOCATION");
}

}  // namespace
}  // namespace ifsdrift::host
