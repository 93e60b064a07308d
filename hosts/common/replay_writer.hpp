// The replay file as a frame sink: it takes every frame offered (the session
// offers the last, once the run is over), keeps its CRC, and at the end writes the run (seed, frames, the keys that
// reached the buffer, that CRC) and puts the file in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/key_script.hpp"
#include "hosts/common/formats/output_file.hpp"

namespace ifsdrift::host {

// Not final, and its destructor out of line: a plan without one (the page's,
// which writes no files) is destroyed without this file's code.
class replay_writer : public frame_sink {
public:
    // file: created already; program: the writer, for the file.
    replay_writer(std::unique_ptr<formats::output_file> file, std::string program, std::uint16_t seed)
        : file_(std::move(file)), program_(std::move(program)), seed_(seed) {}

    // The keys that reached the buffer, as the run goes on (the session's).
    void keep_keys_of(const std::vector<scripted_key>& keys) { keys_ = &keys; }

    ~replay_writer() override;

    bool takes(const frame_copy&) override { return true; }
    // The frame's CRC, kept: the last one goes into the file.
    std::string encode(const frame_copy& frame, const frame_copy* previous, std::vector<std::uint8_t>& encoded) override;
    std::string write(const frame_copy&, std::vector<std::uint8_t>&) override { return {}; }
    // keep: false removes the file; so does a run in which the program drew no frame.
    std::string finish(bool keep, std::int64_t last_frame) override;

private:
    const std::unique_ptr<formats::output_file> file_;
    const std::string program_;
    const std::uint16_t seed_;
    const std::vector<scripted_key>* keys_ = nullptr;
    std::uint32_t last_crc_ = 0;
};

}  // namespace ifsdrift::host
