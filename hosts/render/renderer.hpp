// The headless host: runs the program on a machine whose keyboard types a
// script, and records every frame at the console poll that follows it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "animation/driver.hpp"
#include "hosts/render/options.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::render {

struct render_outcome {
    int exit_status = 0;
    std::int64_t frames_shown = 0;
    std::string error;          // what could not be written, if anything
    std::string program_output; // what the program wrote to its standard output
};

class renderer final : public pc::console_host, public frame_observer {
public:
    // trace: where --trace lines go (standard output in the command).
    renderer(const render_options& options, std::FILE* trace);
    render_outcome run();

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override;
    void console_poll() override;
    void console_wait() override;

private:
    void write_trace_line();
    void write_png_frame();
    void stop(std::string error = {});

    const render_options& options_;
    std::FILE* trace_;
    std::unique_ptr<pc::machine> machine_;
    std::uint16_t seed_ = 0;
    std::int64_t frame_ = 0;
    std::size_t next_key_ = 0;
    int locked_maps_ = 0;
    std::array<affine_map, 3> maps_{};
    std::vector<std::uint8_t> screen_;
    std::string error_;
    int stopped_by_ = 0;  // the stop signal that ended the run, if any
};

// The whole command: parses nothing, prints nothing but the trace.
render_outcome run_render(const render_options& options, std::FILE* trace);

}  // namespace ifsdrift::render
