/*
 * Formats a run's speed, either as one finished line or as a terminal line redrawn in place.
 * update may be called for each frame, since it draws only once next_draw_ has passed; finish
 * draws regardless of that and ends the line, while erase clears it. With a null out_ these three
 * do nothing.
 */
#include "hosts/render/progress.hpp"

#include <cinttypes>
#include <cstdio>

namespace ifsdrift::render {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(200);

}  // namespace

std::string timing_line(std::int64_t frames, double seconds) {
    char line[96];
    // No elapsed time gives a rate of 0 instead of a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    std::snprintf(line, sizeof line, "%" PRId64 " frames in %.2f s, %.0f frames/s\n", frames, seconds, rate);
    return line;
}

progress_meter::progress_meter(std::FILE* out, std::optional<std::int64_t> total)
    : out_(out), total_(total), started_(clock::now()), next_draw_(started_ + redraw_interval) {}

void progress_meter::update(std::int64_t frames_done) {
    if (out_ == nullptr) return;
    const clock::time_point now = clock::now();
    if (now < next_draw_) return;
    // Counted from now, not from the last due time, so a long pause is not followed by a burst of
    // draws.
    next_draw_ = now + redraw_interval;
    draw(frames_done, now);
}

void progress_meter::finish(std::int64_t frames_done) {
    if (out_ == nullptr) return;
    draw(frames_done, clock::now());
    std::fputc('\n', out_);
    std::fflush(out_);
}

void progress_meter::erase() {
    if (out_ == nullptr || !drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

void progress_meter::draw(std::int64_t frames_done, clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(frames_done) / seconds : 0;
    // "\r" and erase to the end of the line: the line is redrawn in place.
    if (total_) {
        std::fprintf(out_, "\rframe %" PRId64 " of %" PRId64 ", %.0f frames/s", frames_done, *total_, rate);
        if (rate > 0 && frames_done < *total_) {
            // Uses the average rate since the start, rounded to whole seconds: 500 of 5000 frames
            // in 10 s is 50 a second, so 4500 / 50 = 90 prints as 1:30.
            const auto left = static_cast<std::int64_t>(static_cast<double>(*total_ - frames_done) / rate + 0.5);
            std::fprintf(out_, ", %" PRId64 ":%02" PRId64 " left", left / 60, left % 60);
        }
    } else {
        std::fprintf(out_, "\rframe %" PRId64 ", %.0f frames/s", frames_done, rate);
    }
    std::fputs("\033[K", out_);
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace ifsdrift::render
