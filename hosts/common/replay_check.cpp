/*
 * Compares a played-back run with its recording: by screen CRCs once the recorded frame count is
 * reached, by frame count with zero CRCs when it ends sooner.
 */
#include "hosts/common/replay_check.hpp"

namespace ifsdrift::host {

std::string replay_check::write(const frame_copy& frame, std::vector<std::uint8_t>&) {
    const std::uint32_t chained = screens_ ? screens_->chained() : 0;
    return formats::replay_divergence(recorded_, frame.frame, formats::screen_crc32(planes_of(frame)), chained);
}

std::string replay_check::finish(bool keep, std::int64_t last_frame) {
    if (!keep || last_frame >= recorded_.frames) return {};
    return formats::replay_divergence(recorded_, last_frame, 0, 0);
}

}  // namespace ifsdrift::host
