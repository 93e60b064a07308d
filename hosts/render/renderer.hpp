// The headless host: runs the program on a machine whose keyboard types a
// script, and records every frame at the console poll that follows it.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/session.hpp"
#include "hosts/render/options.hpp"
#include "hosts/render/outputs.hpp"
#include "hosts/render/progress.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::render {

struct render_outcome {
    int exit_status = 0;
    int signal_number = 0;      // not 0: a signal stopped the run, and the process ends by it
    std::int64_t frames_shown = 0;
    std::string error;          // what could not be written, if anything
};

class renderer final : public host::run_host {
public:
    // trace: where --trace lines go (standard output in the command);
    // progress: where the progress line goes, if anywhere.
    renderer(const render_options& options, const host::machine_settings& settings, std::FILE* trace,
             std::FILE* progress = nullptr);
    // Runs to the end; what went wrong, if anything (how the process ends
    // is the session's).
    std::string run();
    // After run() and the trace's stream closed: the program's output
    // written, then on standard error what went wrong, or a timing run's
    // line; how the process ends, by the session's stop record.
    host::process_end finish(const std::string& error);
    host::session& session() { return session_; }

    void console_poll() override;
    void console_wait() override;

private:
    void stop(std::string error = {});

    const render_options& options_;
    host::session session_;
    std::string error_;
    std::chrono::steady_clock::time_point started_;
    outputs outputs_;
    progress_meter progress_;
};

// The run, for tests and benchmarks: parses nothing, prints nothing but the
// trace (and the progress line, when given somewhere to draw it).
render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress = nullptr,
                          const host::machine_settings& settings = {});

}  // namespace ifsdrift::render
