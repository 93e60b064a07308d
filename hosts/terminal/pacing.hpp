// When the next frame is due: the emulated machine runs one frame per frame
// drawn, --fps a second; unpaced (0), it runs as fast as it can and the
// terminal is drawn at most max_unpaced_draws_per_second.
#pragma once

#include <chrono>

namespace ifsdrift::terminal {

inline constexpr int default_fps = 30;
inline constexpr int max_unpaced_draws_per_second = 30;

class frame_pacer {
public:
    using clock = std::chrono::steady_clock;

    explicit frame_pacer(int fps);

    bool paced() const { return period_ != clock::duration::zero(); }
    // The time the coming frame is due; a pacer that fell more than a frame
    // behind starts again from now instead of rushing to catch up.
    clock::time_point next_due(clock::time_point now);
    // Forget the schedule, after a suspend: the next frame is due at once.
    void restart() { due_ = {}; }
    // Unpaced: whether enough time has passed since the last drawing.
    bool draw_due(clock::time_point now) const;
    void drawn(clock::time_point now) { last_draw_ = now; }

private:
    clock::duration period_;
    clock::time_point due_{};
    clock::time_point last_draw_{};
};

// Sleeps until when; returns early (false) when a signal interrupts.
bool sleep_until(frame_pacer::clock::time_point when);

}  // namespace ifsdrift::terminal
