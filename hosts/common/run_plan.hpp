// What a run is asked to do besides how it is shown: its seed, a script of
// keys and a frame limit, a replay to play back and check, the replay file
// to keep it in, and where Print Screen saves. All of it is settled before
// any host takes the screen, so that a bad replay file or a replay file that
// cannot be written is refused first.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/host_options.hpp"
#include "hosts/common/key_script.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/replay_check.hpp"
#include "hosts/common/replay_writer.hpp"

namespace ifsdrift::host {

// Keys typed by frame, and the frame the run stops after.
struct run_script {
    std::vector<scripted_key> keys;      // by frame, in the order typed
    std::optional<std::int64_t> frames;  // none: until the program ends
};

struct run_plan {
    std::uint16_t seed = 0;
    run_script script;                                    // a replay's keys and frames when one plays back
    std::optional<formats::replay> playback;            // --replay: the run played back
    std::unique_ptr<host::replay_check> replay_check;     // with a playback: how it came out, checked
    std::unique_ptr<replay_writer> replay_file;           // --record: open; the run is kept in it at the end
    std::string capture_directory;                        // "" for the current folder
    std::string program = "ifsdrift";                     // the writer's name and version, for the files
};

// The seed: given (--seed), else the replay's, else the clock's low 16 bits;
// clock_seconds: a fixed clock, else the real time, read here once.
// Inline: the page, which builds no replay files, settles its seed here too.
inline std::uint16_t settle_seed(std::optional<std::uint16_t> given, const std::optional<formats::replay>& playback,
                                 std::optional<std::int64_t> clock_seconds) {
    if (given) return *given;
    if (playback) return playback->seed;
    return static_cast<std::uint16_t>(clock_seconds.value_or(std::time(nullptr)));
}

// The plan plays replay back: its keys and frames become the script, and its
// last screen is checked.
void play_back(run_plan& plan, formats::replay replay);

struct prepared_run {
    run_plan plan;
    std::string error;  // empty when the run can start
    int exit_status = 0;
};

// ifsdrift's run; clock_seconds: as settle_seed takes it.
prepared_run prepare_run(const host_options& options, std::optional<std::int64_t> clock_seconds, const std::string& program);

// Why the run cannot start, on standard error: a bad replay file or
// --capture-dir as a usage error (with the line that points to --help, as
// ifsdrift-render gives it too), any other as one line.
void print_refusal(std::string_view program, const prepared_run& prepared);

// The window title: "ifsdrift - seed 1234".
std::string window_title(const run_plan& plan);

}  // namespace ifsdrift::host
