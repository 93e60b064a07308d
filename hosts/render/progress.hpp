// A one-line progress report on a terminal: frames done of the total, frames
// a second and the time left, redrawn a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace ifsdrift::render {

// A timing run's result where there is no terminal to draw on:
// "2000 frames in 1.23 s, 1626 frames/s" and a line end.
std::string timing_line(std::int64_t frames, double seconds);

class progress_meter {
public:
    using clock = std::chrono::steady_clock;

    // out: none for no report. total: none when the run ends by itself.
    progress_meter(std::FILE* out, std::optional<std::int64_t> total);
    void update(std::int64_t frames_done);
    // The last figures, and the line ended.
    void finish(std::int64_t frames_done);
    // The line erased, so that a message can take its place.
    void erase();

private:
    void draw(std::int64_t frames_done, clock::time_point now);

    std::FILE* out_;
    std::optional<std::int64_t> total_;
    clock::time_point started_;
    clock::time_point next_draw_;
    bool drawn_ = false;
};

}  // namespace ifsdrift::render
