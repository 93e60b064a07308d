#include "hosts/common/run_plan.hpp"

#include "hosts/common/session.hpp"

namespace ifsdrift::host {

prepared_run prepare_run(const host_options& options, std::int64_t seed_clock, const std::string& program) {
    prepared_run prepared;
    run_plan& plan = prepared.plan;
    plan.program = program;
    plan.seed = static_cast<std::uint16_t>(options.seed.value_or(static_cast<std::uint16_t>(seed_clock)));
    plan.capture_directory = options.capture_directory.value_or("");
    if (options.replay) {
        recording::read_replay_result read = recording::read_replay_file(*options.replay);
        if (!read.error.empty()) {
            prepared.error = std::move(read.error);
            prepared.exit_status = exit_status(stop_cause::usage_error);
            return prepared;
        }
        plan.seed = read.run.seed;
        plan.playback = std::move(read.run);
    }
    if (options.record) {
        const std::string& path = *options.record;
        std::string error;
        if (path == recording::standard_output_name) {
            error = "--record: name a file ('-' is not one here; ./- is a file named '-')";
        } else {
            error = recording::make_parent_directories(path);
            if (error.empty()) {
                plan.record = std::make_unique<recording::output_file>();
                error = plan.record->create(path, recording::output_kind::named_by_user);
            }
        }
        if (!error.empty()) {
            plan.record.reset();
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
