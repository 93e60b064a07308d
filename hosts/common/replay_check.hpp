// A replay played back, checked as a frame sink: it takes the recording's
// last frame and compares its CRC and the CRC of every frame's; a run that
// ends sooner by itself (the program's end, or its script's) has diverged too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/formats/screen_crc.hpp"

namespace ifsdrift::host {

class replay_check final : public frame_sink {
public:
    explicit replay_check(const formats::replay& recorded) : recorded_(recorded) {}

    // The screens' CRCs as the run goes on (the session's).
    void keep_screens_of(const formats::screen_crc_chain& screens) { screens_ = &screens; }

    bool takes(const frame_facts& frame) override { return frame.frame >= recorded_.frames; }
    // How the screens diverged, or empty.
    std::string write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) override;
    // keep: the run ended by itself (the program's end, or its script's),
    // not by a person, a signal or a failure. Then how it fell short of the
    // recording's frames, or empty.
    std::string finish(bool keep, std::int64_t last_frame) override;

private:
    const formats::replay recorded_;
    const formats::screen_crc_chain* screens_ = nullptr;
};

}  // namespace ifsdrift::host
