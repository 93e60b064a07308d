// The host's own frame limiter. SDL reports vsync on drivers where none
// happens (the dummy driver, Xvfb), so frames are timed against the clock.
#pragma once

#include <chrono>
#include <optional>

namespace ifsdrift::desktop {

// Sleeps until the time given, or less when a signal arrives, so that a
// stop signal is seen at once.
void sleep_until(std::chrono::steady_clock::time_point when);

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

    // Shows the frame now ready. Paced: drawn first, then presented at its
    // due time. Unpaced: only when a period has passed since the last one,
    // so that the newest frame is shown at the display's rate. Returns when
    // the frame was shown, or nothing when it was not.
    template <class Draw, class Present>
    std::optional<clock::time_point> show(bool paced, Draw draw, Present present);

private:
    clock::duration period_;
    std::optional<clock::time_point> last_;
};

template <class Draw, class Present>
std::optional<frame_pacer::clock::time_point> frame_pacer::show(bool paced, Draw draw, Present present) {
    const clock::time_point now = clock::now();
    const clock::time_point when = due(now);
    if (!paced && when > now) return std::nullopt;
    draw();
    if (paced) sleep_until(when);
    present();
    shown_at(when);
    return clock::now();
}

// The period of a rate in frames a second (rate > 0).
frame_pacer::clock::duration period_of(double frames_per_second);

}  // namespace ifsdrift::desktop
