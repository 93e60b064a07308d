// The replay file: at the end of the run it writes the run (seed, frames,
// the keys that reached the buffer, the CRC of the last screen and of every
// frame's) and puts the file in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/formats/screen_crc.hpp"

namespace ifsdrift::host {

// Not final, and its destructor virtual and out of line: a plan without one
// (the page's, which writes no files) is destroyed without this file's code.
class replay_writer {
public:
    // file: created already; program: the writer, for the file.
    // A fault that ends the run removes the temporary file.
    replay_writer(std::unique_ptr<formats::output_file> file, std::string program, std::uint16_t seed);
    virtual ~replay_writer();

    // The keys that reached the buffer and the screens' CRCs, as the run
    // goes on (the session's).
    void keep_run_of(const std::vector<scripted_key>& keys, const formats::screen_crc_chain& screens) {
        keys_ = &keys;
        screens_ = &screens;
    }

    // keep: false removes the file; so does a run in which the program drew no frame.
    virtual std::string finish(bool keep, std::int64_t last_frame);

private:
    const std::unique_ptr<formats::output_file> file_;
    const std::string program_;
    const std::uint16_t seed_;
    const std::vector<scripted_key>* keys_ = nullptr;
    const formats::screen_crc_chain* screens_ = nullptr;
};

}  // namespace ifsdrift::host
