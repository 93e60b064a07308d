// The headless host: runs the program on a machine whose keyboard types a
// script, and records every frame at the console poll that follows it.
#pragma once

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
    std::string program_output; // what the program wrote to its standard output
};

class renderer final : public pc::console_host, public frame_observer {
public:
    // trace: where --trace lines go (standard output in the command);
    // progress: where the progress line goes, if anywhere.
    renderer(const render_options& options, std::FILE* trace, std::FILE* progress = nullptr);
    render_outcome run();

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override;
    void console_poll() override;
    void console_wait() override;

private:
    // Ends the run as diverged unless it came out as recorded (crc: of the last frame).
    void check_replay(std::uint32_t crc);
    void stop(std::string error = {});

    const render_options& options_;
    host::session session_;
    pc::machine* const machine_;  // the session's
    std::uint16_t seed_ = 0;
    std::int64_t frame_ = 0;
    std::size_t next_key_ = 0;
    int locked_maps_ = 0;
    std::array<affine_map, 3> maps_{};
    std::string error_;
    outputs outputs_;
    progress_meter progress_;
};

// The whole command: parses nothing, prints nothing but the trace (and the
// progress line, when given somewhere to draw it).
render_outcome run_render(const render_options& options, std::FILE* trace, std::FILE* progress = nullptr);

}  // namespace ifsdrift::render
