// The screen as PNG pictures: --png DIR, a file a frame taken, and
// --frame-png FILE, one frame put in place as soon as it is drawn.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/render/frame_selection.hpp"

namespace ifsdrift::render {

// What every picture says about itself (enough to make it again), and its scale.
struct png_settings {
    std::uint16_t seed = 0;
    std::string keys_text;
    int scale = 1;
};

// --png DIR: frame-NNNNNN.png for each frame taken, each written whole by the
// thread that encodes it into a hidden folder in DIR, and all moved to DIR
// once the run is known good, so that a failed run leaves DIR as it was (and
// takes away the folders it made for DIR, left empty).
class png_frames_sink final : public host::frame_sink {
public:
    png_frames_sink(std::string directory, frame_selection selection, png_settings settings);
    ~png_frames_sink() override;

    std::string open() override;
    bool takes(const host::frame_facts& frame) override { return selection_.after_skip(frame.frame).has_value(); }
    std::string encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy*,
                       std::vector<std::uint8_t>&) override;
    std::string write(const host::frame_copy&, std::vector<std::uint8_t>&) override { return {}; }
    bool writes() const override { return false; }
    // Kept, the frames go to DIR, replacing earlier ones; else they are removed.
    std::string finish(bool keep, std::int64_t) override;

private:
    void drop_staged();

    std::string directory_;
    std::string staging_;  // the hidden folder in DIR, while the run lasts
    formats::made_folders made_;  // DIR and the folders above it that the run made
    frame_selection selection_;
    png_settings settings_;
};

// --frame-png FILE --at N: the one frame N, opened before the run and written
// at its frame; put in place once the run is known good (standard output, a
// device or a FIFO has it at once).
class png_still_sink final : public host::frame_sink {
public:
    png_still_sink(std::string path, std::int64_t frame, png_settings settings);

    std::string open() override;
    bool takes(const host::frame_facts& frame) override { return frame.frame == frame_; }
    std::string encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy*,
                       std::vector<std::uint8_t>&) override;
    std::string write(const host::frame_copy&, std::vector<std::uint8_t>&) override;
    // Kept, a run that ended before the frame is an error.
    std::string finish(bool keep, std::int64_t last_frame) override;

    // Whether the picture is where it was asked for.
    bool in_place() const { return in_place_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::int64_t frame_;
    png_settings settings_;
    formats::output_file file_;
    bool written_ = false;   // its frame came and was written
    bool in_place_ = false;
};

}  // namespace ifsdrift::render
