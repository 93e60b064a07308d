/*
 * Schedules frames as points on a steady clock and sleeps until them. The pacer adds one period to
 * the last due time, not to the present, so one late wake-up does not shift the frames after it.
 */
#include "hosts/terminal/pacing.hpp"

#include <time.h>

#include <cerrno>

namespace ifsdrift::terminal {

frame_pacer::frame_pacer(int fps)
    : period_(fps > 0 ? std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps))
                      : clock::duration::zero()) {}

frame_pacer::clock::time_point frame_pacer::next_due(clock::time_point now) {
    if (!paced()) return now;
    // With a period of 40 ms and the last frame due at 100, now = 180 still gives 140, already
    // past; now = 181 starts afresh at 181.
    if (due_ == clock::time_point{} || due_ + period_ < now - period_) {
        due_ = now;
    } else {
        due_ += period_;
    }
    return due_;
}

bool frame_pacer::draw_due(clock::time_point now) const {
    return paced() || last_draw_ == clock::time_point{} ||
           now - last_draw_ >= std::chrono::nanoseconds(std::chrono::seconds(1)) / max_unpaced_draws_per_second;
}

bool sleep_until(frame_pacer::clock::time_point when) {
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto since_epoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
    // The deadline is absolute, so an interrupted caller can pass the same time again without
    // lengthening the wait.
    const int error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    return error != EINTR;
}

}  // namespace ifsdrift::terminal
