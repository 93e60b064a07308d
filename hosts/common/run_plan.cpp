#include "hosts/common/run_plan.hpp"

#include "hosts/common/replay_check.hpp"
#include "hosts/common/ways_out.hpp"

namespace ifsdrift::host {

void play_back(run_plan& plan, formats::replay replay) {
    plan.script = {replay.keys, replay.frames};
    plan.replay_check = std::make_unique<replay_check>(replay);
    plan.playback = std::move(replay);
}

prepared_run prepare_run(const host_options& options, std::optional<std::int64_t> clock_seconds, const std::string& program) {
    prepared_run prepared;
    run_plan& plan = prepared.plan;
    plan.program = program;
    plan.capture_directory = options.capture_directory.value_or("");
    if (options.replay) {
        formats::read_replay_result read = formats::read_replay_file(*options.replay);
        if (!read.error.empty()) {
            prepared.error = std::move(read.error);
            prepared.exit_status = exit_status(stop_cause::usage_error);
            return prepared;
        }
        play_back(plan, std::move(read.run));
    }
    plan.seed = settle_seed(options.seed, plan.playback, clock_seconds);
    if (options.record) {
        const std::string& path = *options.record;
        std::string error;
        if (path == formats::standard_output_name) {
            error = "--record: name a file ('-' is not one here; ./- is a file named '-')";
        } else {
            error = formats::make_parent_directories(path);
            auto file = std::make_unique<formats::output_file>();
            if (error.empty()) error = file->create(path, formats::output_kind::named_by_user);
            if (error.empty()) plan.replay_file = std::make_unique<replay_writer>(std::move(file), program, plan.seed);
        }
        if (!error.empty()) {
            prepared.error = std::move(error);
            prepared.exit_status = exit_status(stop_cause::output_failed);
        }
    }
    return prepared;
}

std::string window_title(const run_plan& plan) {
    return "ifsdrift - seed " + std::to_string(plan.seed) + (plan.playback ? " (replay)" : "");
}

}  // namespace ifsdrift::host
