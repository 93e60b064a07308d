#include "hosts/common/replay_writer.hpp"

#include <cstdio>

#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/formats/screen_crc.hpp"

namespace ifsdrift::host {

replay_writer::~replay_writer() = default;

std::string replay_writer::encode(const frame_copy& frame, const frame_copy*, std::vector<std::uint8_t>&) {
    last_crc_ = formats::screen_crc32(std::span<const std::uint8_t, pc::screen_pixels>(frame.indices, pc::screen_pixels));
    return {};
}

std::string replay_writer::finish(bool keep, std::int64_t last_frame) {
    if (!keep) {
        file_->abandon();
        return {};
    }
    if (last_frame == 0) {
        file_->abandon();
        return file_->path() + " not written: the program drew no frame";
    }
    const formats::replay run{seed_, last_frame, keys_ ? *keys_ : std::vector<scripted_key>{}, last_crc_};
    const std::string text = formats::replay_text(run, program_);
    if (std::fwrite(text.data(), 1, text.size(), file_->stream()) != text.size()) {
        file_->abandon();
        return "cannot write " + file_->path();
    }
    return file_->commit();
}

}  // namespace ifsdrift::host
