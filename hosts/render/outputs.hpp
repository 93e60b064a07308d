// What the recorder writes, built from the options in one place: a list of
// frame sinks (the trace, PNG frames, the GIF, the one PNG) that the run
// hands each frame to. Most run on one pool of encoding threads; the one PNG
// is written on the program's thread as soon as its frame is drawn, so that
// standard output has it at once and a reader that goes away stops the run
// by SIGPIPE, as any filter's. Files are put in place only at the end of a
// good run.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "animation/maps.hpp"
#include "hosts/common/frame_sink.hpp"
#include "hosts/common/sinks_at_once.hpp"
#include "hosts/render/frame_pipeline.hpp"
#include "hosts/render/options.hpp"

namespace ifsdrift::render {

class gif_sink;
class png_still_sink;
class trace_sink;

class outputs {
public:
    // trace: where --trace lines go.
    outputs(const render_options& options, std::uint16_t seed, std::FILE* trace);
    ~outputs();
    outputs(const outputs&) = delete;
    outputs& operator=(const outputs&) = delete;

    // Opens every output, so that a bad path fails before the run; on a
    // failure nothing is left behind. Returns what went wrong, or empty.
    std::string open();
    // At the poll after a frame: the frame to every sink that takes it.
    // Returns what went wrong, or empty.
    std::string take(const pc::vga_adapter& vga, std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps);
    // What went wrong on the encoding threads, or empty. A trace or a GIF
    // whose reader went away raises SIGPIPE here, on the program's thread.
    std::string error();
    // After the run: every frame taken is written, or, when the run was
    // stopped, those that go out after a stop. Returns what went wrong.
    std::string drain(bool stopped);
    // Finishes every sink in turn; keep puts the files in place, until one
    // fails. Returns the first thing that went wrong.
    std::string finish(bool keep, std::int64_t last_frame);

    // Whether nothing is recorded: a timing run.
    bool none() const { return all_.empty(); }
    // Whether anything is written to a file rather than to standard output.
    bool writes_files() const;
    // For a stopped run's message: "; FILE not written" for each file left unwritten.
    std::string not_written() const;

private:
    void raise_sigpipe_if_reader_gone();

    const render_options& options_;
    std::vector<std::unique_ptr<host::frame_sink>> all_;  // in the order they open
    std::vector<host::frame_sink*> finish_order_;
    std::vector<host::frame_sink*> pooled_sinks_;
    std::vector<host::frame_sink*> at_once_sinks_;
    trace_sink* trace_ = nullptr;
    gif_sink* gif_ = nullptr;
    png_still_sink* still_ = nullptr;
    std::unique_ptr<frame_pipeline> pipeline_;
    bool raised_sigpipe_ = false;
    host::sinks_at_once at_once_;  // runs at_once_sinks_
};

}  // namespace ifsdrift::render
