/*
 * Adds up times and event counts from the pipeline's threads and puts them into one line of text.
 * A caller takes a time from start() and gives it back to time(), which adds the nanoseconds since
 * then to the counter a member pointer picks; count() adds a plain number. One mutex guards the
 * totals, and kept_, fixed at construction, turns the recording calls into early returns.
 */
#include "hosts/render/pipeline_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ifsdrift::render {
namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string milliseconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
    return text;
}

}  // namespace

std::string describe(const pipeline_stats& stats, int jobs) {
    // The time all workers had together, at least 1 so that a run of no length does not divide by
    // zero. With 4 jobs, a run of 2 s gives 8 s; 6 s of encoding and writing then shows as 75 %.
    const std::int64_t worker_ns = std::max<std::int64_t>(1, stats.run_ns * jobs);
    char share[64];
    std::snprintf(share, sizeof share, " (%.0f %% of %d workers' time)",
                  100.0 * static_cast<double>(stats.encode_ns + stats.write_ns) / static_cast<double>(worker_ns), jobs);
    return "pipeline: " + std::to_string(stats.frames) + " frames in " + milliseconds(stats.run_ns) +
           "; loop waited " + std::to_string(stats.producer_waits) + " times, " + milliseconds(stats.producer_wait_ns) +
           ", handing over " + milliseconds(stats.hand_over_ns) + " (submitting " + milliseconds(stats.submit_ns) +
           ", waking " + milliseconds(stats.notify_ns) + "); workers encoding " + milliseconds(stats.encode_ns) +
           ", writing " + milliseconds(stats.write_ns) + share + ", idle " + milliseconds(stats.idle_ns) +
           ", waiting for the writer " + milliseconds(stats.write_wait_ns) + "; woken " + std::to_string(stats.wakes) +
           " times by the loop, " + std::to_string(stats.worker_wakes) + " by each other";
}

pipeline_stats_keeper::pipeline_stats_keeper(bool kept) : kept_(kept), started_ns_(kept ? now_ns() : 0) {}

std::int64_t pipeline_stats_keeper::start() const { return kept_ ? now_ns() : 0; }

void pipeline_stats_keeper::count(std::int64_t pipeline_stats::*counter, std::int64_t count) {
    if (!kept_) return;
    std::lock_guard lock(mutex_);
    stats_.*counter += count;
}

void pipeline_stats_keeper::time(std::int64_t pipeline_stats::*counter, std::int64_t started) {
    if (!kept_) return;
    // Read before the lock, so that a wait for the mutex is not counted as part of the stretch.
    const std::int64_t elapsed = now_ns() - started;
    std::lock_guard lock(mutex_);
    stats_.*counter += elapsed;
}

void pipeline_stats_keeper::finish() {
    if (!kept_) return;
    std::lock_guard lock(mutex_);
    // Zero means not yet finished, so a second call leaves the first wall time as it was.
    if (stats_.run_ns == 0) stats_.run_ns = now_ns() - started_ns_;
}

pipeline_stats pipeline_stats_keeper::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace ifsdrift::render
