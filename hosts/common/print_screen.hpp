// The PC's Print Screen key as a frame sink: the frame at the poll where it
// was asked for, saved as ifsdrift-SEED-FRAME.png (or -2.png and on, never
// over an earlier one) with the seed, the frame
// and the keys typed so far in its text chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_sink.hpp"

namespace ifsdrift::host {

class print_screen final : public frame_sink {
public:
    // directory: "" for the current folder; program: the writer, for the text.
    print_screen(std::string directory, std::string program, std::uint16_t seed)
        : directory_(std::move(directory)), program_(std::move(program)), seed_(seed) {}

    // The next frame offered is saved, with these keys (the --keys grammar).
    void request(std::string keys_text) {
        requested_ = true;
        keys_text_ = std::move(keys_text);
    }

    bool takes(const frame_facts& frame) override;
    std::string encode(const frame_copy& frame, screen_indices indices, const frame_copy* previous,
                       std::vector<std::uint8_t>& encoded) override;
    std::string write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) override;
    std::string finish(bool, std::int64_t) override { return {}; }  // each picture is in place once written

private:
    const std::string directory_;
    const std::string program_;
    const std::uint16_t seed_;
    bool requested_ = false;
    std::string keys_text_;
};

}  // namespace ifsdrift::host
