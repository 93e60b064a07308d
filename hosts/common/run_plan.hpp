// What ifsdrift's command line asks of a run besides how it is shown: its
// seed, a replay file to keep it in or to play back, and where Print Screen
// saves. All of it is settled before any host takes the screen, so that a
// bad replay file or a record file that cannot be written is refused first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/host_options.hpp"
#include "hosts/common/recording/output_file.hpp"
#include "hosts/common/recording/replay_file.hpp"

namespace ifsdrift::host {

struct run_plan {
    std::uint16_t seed = 0;
    std::optional<recording::replay> playback;      // --replay: the run to play back
    std::unique_ptr<recording::output_file> record; // --record: open, put in place at the end
    std::string capture_directory;                  // "" for the current folder
    std::string program = "ifsdrift";               // the writer's name and version, for the files
};

struct prepared_run {
    run_plan plan;
    std::string error;  // empty when the run can start
    int exit_status = 0;
};

// seed_clock: the clock to take the seed from when neither --seed nor
// --replay gives one.
prepared_run prepare_run(const host_options& options, std::int64_t seed_clock, const std::string& program);

// The window title: "ifsdrift - seed 1234".
std::string window_title(const run_plan& plan);

}  // namespace ifsdrift::host
