#include "hosts/common/run_plan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/common/command_line.hpp"
#include "hosts/common/outside_text.hpp"
#include "hosts/common/replay_check.hpp"
#include "hosts/common/ways_out.hpp"

namespace ifsdrift::host {
namespace {

// What --record must not be, found before anything is made: a name that
// ends in '/' (a folder's), or anything but a plain file or a link to one
// (a FIFO would wait for a reader with no window and no word).
std::string record_target_problem(const std::string& path) {
    const std::string shown = shown_path(path);
    if (path.ends_with('/')) return "cannot write " + shown + ": it names a folder (it ends in '/'), not a file";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    if (S_ISDIR(status.st_mode)) return "cannot write " + shown + ": " + std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode)) return "cannot write " + shown + ": it is not a plain file";
    return {};
}

// A replay file written over another keeps that one's permissions, and its
// owner where this process may give it (root may; others keep their own):
// those of the file found when the output was made, the one it replaces,
// never of a name looked up again.
void keep_mode_and_owner(const formats::output_file& file) {
    if (!file.replaced()) return;
    const struct stat& existing = *file.replaced();
    const int descriptor = file.descriptor();
    // Else the group alone, where this user is in it; where neither is
    // permitted the file is this user's, as a new one would be.
    [[maybe_unused]] const bool owned = ::fchown(descriptor, existing.st_uid, existing.st_gid) == 0 ||
                                        ::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid) == 0;
    // After fchown, which may clear the set-ID bits.
    ::fchmod(descriptor, existing.st_mode & 07777);
}

std::string open_record(run_plan& plan, const std::string& path, const std::string& program) {
    if (path == formats::standard_output_name) return "--record: name a file ('-' is not one here; ./- is a file named '-')";
    if (std::string problem = record_target_problem(path); !problem.empty()) return problem;
    if (std::string error = formats::make_parent_directories(path); !error.empty()) return error;
    auto file = std::make_unique<formats::output_file>();
    if (std::string error = file->create(path, formats::output_kind::named_by_user); !error.empty()) return error;
    keep_mode_and_owner(*file);
    plan.replay_file = std::make_unique<replay_writer>(std::move(file), program, plan.seed);
    return {};
}

// Print Screen's folder, checked before the run so that a wrong one is not
// found only at the first press. A missing one is made then.
std::string capture_directory_problem(const std::string& path) {
    const std::string shown = "--capture-dir: '" + shown_path(path) + "'";
    if (std::string refusal = formats::link_refusal(path); !refusal.empty()) return shown + ": " + refusal;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return shown + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return shown + " is not a folder";
    if (::access(path.c_str(), W_OK | X_OK) != 0) return shown + ": " + std::strerror(errno);
    return {};
}

}  // namespace

prepared_run prepare_run(const host_options& options, std::optional<std::int64_t> clock_seconds, const std::string& program) {
    prepared_run prepared;
    run_plan& plan = prepared.plan;
    plan.program = program;
    plan.capture_directory = options.capture_directory.value_or("");
    if (!plan.capture_directory.empty()) {
        if (std::string problem = capture_directory_problem(plan.capture_directory); !problem.empty()) {
            prepared.error = std::move(problem);
            prepared.exit_status = exit_status(stop_cause::usage_error);
            return prepared;
        }
    }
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
        if (std::string error = open_record(plan, *options.record, program); !error.empty()) {
            prepared.error = std::move(error);
            prepared.exit_status = exit_status(stop_cause::output_failed);
        }
    }
    return prepared;
}

void print_refusal(std::string_view program, const prepared_run& prepared) {
    if (prepared.exit_status == exit_status(stop_cause::usage_error)) {
        print_usage_error(program, prepared.error);
    } else {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
                     escape_control_characters(prepared.error).c_str());
    }
}

std::string window_title(const run_plan& plan) {
    return "ifsdrift - seed " + std::to_string(plan.seed) + (plan.playback ? " (replay)" : "");
}

}  // namespace ifsdrift::host
