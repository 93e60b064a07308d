// One run of the program, as every host gives it: the machine built with
// the test settings and seeded, the stop signals caught, the program run at
// the host's console with the run's script typed, a replay played back and
// checked or the run kept in a replay file, pause and Print Screen, and the
// reason it stopped recorded and turned into how the process ends by the one
// table of ways_out. Hosts only present, take keys and say when to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/frame_sink.hpp"
#include "hosts/common/key_script.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/common/sinks_at_once.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/common/formats/screen_crc.hpp"
#include "hosts/common/ways_out.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::host {

class print_screen;

// How the machine is set up before the program starts.
struct machine_settings {
    std::optional<std::int64_t> clock_seconds;  // a fixed calendar clock, for the seed; none: the real time
    std::vector<int> failing_allocations;       // allocations (0 for the program's first) that fail

    // From the environment, for tests and for trying the failures by hand:
    // IFSDRIFT_TEST_CLOCK=SECONDS, IFSDRIFT_TEST_FAIL_ALLOCATION=N[,N]...
    // (each ignored when malformed).
    static machine_settings from_environment();
};

// A host as the session runs it: the program's console. At each poll (once
// a frame) the session counts the frame and offers it to its sinks, the host
// shows it, takes the keys typed meanwhile and stops the session when it
// must (console_poll); then, unless the run is stopping, the session types
// the script's keys for the frame and ends the run at its last frame; then
// the host may take the keys that come after the script's (script_typed).
class run_host : public pc::console_host {
public:
    virtual void script_typed() {}
};

class session final : private frame_observer {
public:
    // Builds the machine with the plan's seed as its clock and catches the
    // stop signals (before a host takes the screen, so that no signal can
    // leave it taken).
    explicit session(const machine_settings& settings, run_plan plan = {},
                     interrupted_calls calls = interrupted_calls::return_early);
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    ~session() override;

    pc::machine& machine() { return *machine_; }

    // Runs the program with host at its console, to its end. A stop signal
    // that came as the program was ending counts as its end too.
    void run(run_host& host);

    // Ends the program at its next console call, for this reason (after the
    // run, only records the reason: a failure to write what it left).
    void stop(stop_cause cause);
    // Notices a stop signal and ends the program for it; whether the
    // program is to end at its next console call, for any reason.
    bool stopping();
    // A person's key, typed as the keyboard does: a full buffer drops it.
    // DOS breaks on a Ctrl-C when it reaches the head of the buffer; one that
    // finds the buffer full could never get there, so it breaks at once.
    // While a replay plays, a key ends it instead (the keys are the
    // recording's); while paused, a key ends the pause and goes no further.
    void type_key(pc::keystroke key);

    // The PC's Pause key: the machine stands still until the next key, which
    // the program never sees. Hosts hold the poll while paused().
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    bool paused() const { return paused_; }

    // The PC's Print Screen key: the screen as it is now, saved as a PNG
    // named for the seed and the frame; a failure is said on standard error
    // and the run goes on.
    void capture_screen();

    std::uint16_t seed() const { return plan_.seed; }
    // Frames drawn so far: the program's polls of the keyboard.
    std::int64_t frames_drawn() const { return frames_; }
    // What the program last said of the frame it drew.
    int locked_maps() const { return locked_maps_; }
    const std::array<affine_map, 3>& maps() const { return maps_; }
    // The keys that reached the buffer so far, each at the frame whose poll
    // typed it; and the script's keys not typed yet.
    const std::vector<scripted_key>& keys_typed() const { return typed_; }
    std::span<const scripted_key> script_keys_left() const;

    // The stop signal that ended the run, or 0.
    int signal_number() const;
    // After run(): how the run ended (how_process_ends gives how the process
    // is to end for it).
    run_end end() const;

    // A playback is checked at its last frame (the screen then), or, when
    // the program or its script ended it sooner, found diverged; one that a
    // person, a signal or a failure ended sooner is not checked. After the
    // run, settle_replay() settles it (finish() does); replay_divergence()
    // says how it diverged (the run ends as replay_diverged), or is empty.
    void settle_replay();
    const std::string& replay_divergence() const { return replay_divergence_; }

    // After the host has restored the screen: writes what the program wrote
    // to standard output; false (and output_failed) when that fails.
    bool write_program_output();
    // After the host has restored the screen: the replay file written and put
    // in place; what the program wrote to standard output, then report (the
    // --stats figures) to standard error; returns how the process is to end
    // (for end_process). A stop signal that came meanwhile counts too.
    process_end finish(std::string_view report = {});

private:
    class console;
    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override;
    void frame_begun();
    bool type_script_keys();  // false: the run ends at this frame
    void type(pc::keystroke key, pc::keystroke kept, stop_cause break_cause);
    std::string offer_frame(frame_sink& sink);
    void replay_diverged(std::string divergence);

    std::unique_ptr<pc::machine> machine_;
    run_plan plan_;
    std::int64_t frames_ = 0;
    std::size_t next_script_key_ = 0;
    std::vector<scripted_key> typed_;  // the keys that reached the buffer, by frame
    std::string replay_divergence_;
    bool replay_settled_ = false;
    bool playback_cut_short_ = false;  // by a person's key
    bool paused_ = false;
    int locked_maps_ = 0;
    std::array<affine_map, 3> maps_{};
    std::unique_ptr<print_screen> print_screen_;  // from the first Print Screen on
    sinks_at_once at_once_;  // the session's sinks run on the program's thread
    // With a replay file or a replay: every frame's screen, for its CRCs.
    bool keeps_screen_crcs_ = false;
    formats::screen_crc_chain screen_crcs_;
    pc::run_result result_;
    stop_record stops_;
};

// Writes text to standard output and flushes it; false when that fails.
bool write_program_output(std::string_view text);

}  // namespace ifsdrift::host
