// When a host shows the next frame. Paced (--fps N), the machine runs one
// frame a period and each frame is shown on time; unpaced (--fps 0), the
// machine runs as fast as it can and the newest frame is shown at most once a
// period of the host's showing rate (the display's, or a terminal's).
// Displays that claim vsync may not have it (the dummy driver, Xvfb), so
// frames are timed against the clock.
#pragma once

#include <chrono>
#include <optional>

namespace ifsdrift::host {

class frame_pacer {
public:
    using clock = std::chrono::steady_clock;

    // fps frames a second, or unpaced for 0 with frames shown at most
    // unpaced_show_fps a second (> 0).
    frame_pacer(int fps, double unpaced_show_fps);

    bool paced() const { return fps_ > 0; }
    // The paced rate; 0 when unpaced.
    int fps() const { return fps_; }
    // The time between frames shown.
    clock::duration period() const { return period_; }

    // When the coming frame is due: one period after the last one, or now
    // when that time is more than a period past, so that a stall (a busy
    // machine, a hidden window, a slow terminal) is not followed by a burst.
    clock::time_point due(clock::time_point now) const;
    // The frame due then is taken; the next is due a period after it.
    void book(clock::time_point due) { last_ = due; }
    // Start again from the next frame, as after a pause.
    void restart() { last_.reset(); }

    // Takes the coming frame and says when it is to be shown. Paced: every
    // frame, at its due time (which may be later than now). Unpaced: only a
    // frame whose time has come, and then at once; nothing for the others.
    std::optional<clock::time_point> take_frame(clock::time_point now);

    // Shows the frame now ready: drawn first, then presented at its due time
    // (paced), or drawn and presented at once if its time has come
    // (unpaced). Returns when it was shown, or nothing when it was not.
    template <class Draw, class Present>
    std::optional<clock::time_point> show(Draw draw, Present present);

private:
    int fps_;
    clock::duration period_;
    std::optional<clock::time_point> last_;
};

// Sleeps until the time given; false when a signal cut the sleep short, so
// that a stop signal is seen at once.
bool sleep_until(frame_pacer::clock::time_point when);

template <class Draw, class Present>
std::optional<frame_pacer::clock::time_point> frame_pacer::show(Draw draw, Present present) {
    const std::optional<clock::time_point> when = take_frame(clock::now());
    if (!when) return std::nullopt;
    draw();
    if (paced()) sleep_until(*when);
    present();
    return clock::now();
}

}  // namespace ifsdrift::host
