#include "hosts/common/frame_pacer.hpp"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace ifsdrift::host {
namespace {

frame_pacer::clock::duration period_of(double frames_per_second) {
    return std::chrono::duration_cast<frame_pacer::clock::duration>(std::chrono::duration<double>(1.0 / frames_per_second));
}

}  // namespace

frame_pacer::frame_pacer(int fps, double unpaced_show_fps)
    : fps_(fps > 0 ? fps : 0), period_(period_of(fps > 0 ? fps : unpaced_show_fps)) {}

frame_pacer::clock::time_point frame_pacer::due(clock::time_point now) const {
    if (!last_) return now;
    const clock::time_point next = *last_ + period_;
    return now - next > period_ ? now : next;
}

std::optional<frame_pacer::clock::time_point> frame_pacer::take_frame(clock::time_point now) {
    const clock::time_point when = due(now);
    if (!paced() && when > now) return std::nullopt;
    book(when);
    return when;
}

bool sleep_until(frame_pacer::clock::time_point when) {
    static_assert(frame_pacer::clock::is_steady);
    // The kernel may otherwise wake the thread up to 50 us late, to batch timers.
    static const int tight_timers = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    static_cast<void>(tight_timers);
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (since_epoch <= 0) return true;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
    // steady_clock is CLOCK_MONOTONIC; an absolute deadline does not drift
    // with the time spent getting here.
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR;
}

}  // namespace ifsdrift::host
