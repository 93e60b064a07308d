// --gif FILE: the frames taken as one animated GIF (gif_file.hpp). Each frame
// is compressed on an encoding thread as the rectangle that changed since
// the frame before; the images go into the file in frame order.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/render/frame_selection.hpp"
#include "hosts/render/gif_file.hpp"

namespace ifsdrift::render {

struct gif_settings {
    std::string path;                    // "-": standard output
    frame_selection selection;
    int fps = 50;
    std::optional<std::int64_t> frames;  // the run's last frame, when known
    int scale = 1;
};

class gif_sink final : public host::frame_sink {
public:
    explicit gif_sink(gif_settings settings);

    std::string open() override;
    // A frame left out by the GIF's timing, or one that would leave the
    // run's last frame less than the shortest delay, is not taken.
    bool takes(const host::frame_facts& frame) override;
    std::size_t encoded_bytes() const override { return image_capacity_bytes; }
    // Leaves encoded empty when nothing changed.
    std::string encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy* previous,
                       std::vector<std::uint8_t>& encoded) override;
    std::string write(const host::frame_copy& frame, std::vector<std::uint8_t>& encoded) override;
    std::string finish(bool keep, std::int64_t last_frame) override;

    const std::string& path() const { return settings_.path; }
    // After the pipeline has told of the failure: whether it was a pipe's
    // reader going away.
    bool reader_gone() const { return file_.reader_gone(); }

private:
    std::int64_t start_cs(std::int64_t frame) const;
    // The colours of the frame, when they are not the file's.
    const pc::rgb_palette* own_colours(const host::frame_facts& frame) const;
    std::unique_ptr<gif_image_encoder> take_encoder();
    void give_back(std::unique_ptr<gif_image_encoder> encoder);

    gif_settings settings_;
    gif_file_writer file_;
    bool taken_any_ = false;
    pc::rgb_palette colours_{};  // the file's: the first frame's

    // One encoder for each thread encoding at once, made as they are needed.
    std::mutex encoders_mutex_;
    std::vector<std::unique_ptr<gif_image_encoder>> encoders_;
};

}  // namespace ifsdrift::render
