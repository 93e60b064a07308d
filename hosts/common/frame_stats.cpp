/*
 * Turns the moments at which frames were shown into intervals and sums these up as percentiles, a
 * share on time and one line of text. A pause has to be reported between the two frames it
 * separates, as it comes off the next interval only. The figures are worked out from the kept
 * intervals on request.
 */
#include "hosts/common/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ifsdrift::host {

frame_stats::frame_stats(std::size_t capacity) { intervals_ms_.reserve(capacity); }

void frame_stats::shown_at(clock::time_point when) {
    // The first frame has nothing before it and only sets last_, so n frames give n - 1 intervals.
    if (shown_++ > 0) {
        const double ms = std::chrono::duration<double, std::milli>(when - last_ - paused_since_last_).count();
        max_ms_ = std::max(max_ms_, ms);
        // Stopping at the reserved capacity means no allocation while frames are being shown.
        if (intervals_ms_.size() < intervals_ms_.capacity()) intervals_ms_.push_back(static_cast<float>(ms));
    }
    last_ = when;
    paused_since_last_ = {};
}

void frame_stats::paused_for(clock::duration paused) {
    paused_ += paused;
    paused_since_last_ += paused;
}

double frame_stats::percentile_ms(double p) const {
    if (intervals_ms_.empty()) return 0;
    std::vector<float> sorted = intervals_ms_;
    // Nearest rank, counted from 1: of four intervals the 50th percentile is rank 2, index 1, the
    // lower of the middle two and not their mean.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size()))) ;
    const std::size_t index = std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1);
    // This reorders its input, hence the copy.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
}

double frame_stats::median_ms() const { return percentile_ms(50); }

double frame_stats::share_within(double target_ms, double tolerance_ms) const {
    if (intervals_ms_.empty()) return 1;
    const auto within = std::count_if(intervals_ms_.begin(), intervals_ms_.end(),
                                      [&](float ms) { return std::fabs(ms - target_ms) <= tolerance_ms; });
    return static_cast<double>(within) / static_cast<double>(intervals_ms_.size());
}

std::string frame_stats::report(std::int64_t frames_drawn, double period_ms) const {
    char text[320];
    int length = std::snprintf(text, sizeof text,
                               "frames drawn: %llu, shown: %llu, interval median %.3f ms, p99 %.3f ms, max %.3f ms",
                               static_cast<unsigned long long>(frames_drawn), static_cast<unsigned long long>(shown_),
                               median_ms(), percentile_ms(99), max_ms_);
    if (period_ms > 0) {
        length += std::snprintf(text + length, sizeof text - length, ", within 1 ms of the %.3f ms period: %.1f %%",
                                period_ms, 100 * share_within(period_ms, 1));
    }
    // length marks where the text ends so far, so either optional part can be absent.
    if (paused_ > clock::duration::zero()) {
        length += std::snprintf(text + length, sizeof text - length, ", paused %.3f ms", paused_ms());
    }
    std::snprintf(text + length, sizeof text - length, "\n");
    return text;
}

}  // namespace ifsdrift::host
