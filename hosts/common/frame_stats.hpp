// The figures that --stats prints on exit: frames drawn, frames shown, the
// interval between frames shown (median, 99th percentile, maximum), and the
// time the run was paused, which no interval counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ifsdrift::host {

class frame_stats {
public:
    using clock = std::chrono::steady_clock;

    // Room for this many intervals is reserved up front; beyond it the
    // oldest figures are kept and later intervals still count toward the maximum.
    explicit frame_stats(std::size_t capacity = 1 << 20);

    // A frame reached the person's screen at when.
    void shown_at(clock::time_point when);
    // The run stood still (Pause) this long since the last frame shown: left
    // out of the interval that spans it, which measures the frames alone.
    void paused_for(clock::duration paused);

    std::uint64_t shown() const { return shown_; }
    // Interval figures in milliseconds; 0 with fewer than two frames shown.
    double median_ms() const;
    double percentile_ms(double p) const;
    double max_ms() const { return max_ms_; }
    double paused_ms() const { return std::chrono::duration<double, std::milli>(paused_).count(); }
    // The share of intervals within tolerance_ms of target_ms.
    double share_within(double target_ms, double tolerance_ms) const;

    // "frames drawn: ..., shown: ..., interval median ... ms, p99 ... ms, max ... ms"
    // and, for a paced run (period_ms > 0), the share of intervals within
    // 1 ms of the period; after a pause, ", paused ... ms". frames_drawn: the
    // session's count.
    std::string report(std::int64_t frames_drawn, double period_ms = 0) const;

private:
    std::vector<float> intervals_ms_;
    std::uint64_t shown_ = 0;
    double max_ms_ = 0;
    clock::time_point last_{};
    clock::duration paused_{};            // in all
    clock::duration paused_since_last_{};  // within the interval running now
};

// The interval between frames at fps frames a second; 0 for an unpaced run.
inline double period_ms(int fps) { return fps > 0 ? 1000.0 / fps : 0; }

}  // namespace ifsdrift::host
