// The host's own frame limiter. SDL reports vsync on drivers where none
// happens (the dummy driver, Xvfb), so frames are timed against the clock.
#pragma once

#include <chrono>
#include <optional>

namespace ifsdrift::desktop {

class frame_pacer {
public:
    using clock = std::chrono::steady_clock;

    explicit frame_pacer(clock::duration period) : period_(period) {}

    // When the frame now ready is to be shown: one period after the last one,
    // or now when that time is more than a period past, so that a stall (a
    // busy machine, a hidden window) is not followed by a burst of frames.
    clock::time_point due(clock::time_point now) const;
    // The frame was shown at its due time.
    void shown_at(clock::time_point due) { last_ = due; }
    // Start again from the next frame, as after a pause.
    void restart() { last_.reset(); }

    clock::duration period() const { return period_; }

private:
    clock::duration period_;
    std::optional<clock::time_point> last_;
};

// The period of a rate in frames a second (rate > 0).
frame_pacer::clock::duration period_of(double frames_per_second);

// Sleeps until the time given, or less when a signal arrives, so that a
// stop signal is seen at once.
void sleep_until(frame_pacer::clock::time_point when);

}  // namespace ifsdrift::desktop
