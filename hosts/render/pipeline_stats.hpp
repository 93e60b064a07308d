// Where a recording's time went, for tuning the frame pipeline
// (IFSDRIFT_RECORD_STATS): a developer's figures, kept only when asked for.
// Unasked, each call of the pipeline's returns at once: no clock is read, no
// counter or lock is touched.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace ifsdrift::render {

struct pipeline_stats {
    std::int64_t frames = 0;          // submitted
    std::int64_t producer_waits = 0;  // acquires that found no free slot
    std::int64_t producer_wait_ns = 0;
    std::int64_t hand_over_ns = 0;    // the loop filling slots and submitting them
    std::int64_t submit_ns = 0;       // of which submitting, waking a worker included
    std::int64_t notify_ns = 0;       // of which waking a worker
    std::int64_t wakes = 0;           // workers woken by a submit
    std::int64_t worker_wakes = 0;    // workers woken by a worker
    std::int64_t encode_ns = 0;       // all workers, scanning out and encoding
    std::int64_t idle_ns = 0;         // all workers, waiting for a frame
    std::int64_t write_ns = 0;        // writing in frame order
    std::int64_t write_wait_ns = 0;   // workers waiting while another writes
    std::int64_t run_ns = 0;          // from the start to the end of finish
};

// The stats as one line: the producer's waits, the workers' busy and idle
// time, and the writer's, against the run's wall time.
std::string describe(const pipeline_stats& stats, int jobs);

// What the pipeline tells of its stretches and events, from any thread.
class pipeline_stats_keeper {
public:
    explicit pipeline_stats_keeper(bool kept);
    bool kept() const { return kept_; }

    // A stretch's start: a time to give back when it ends (0 when not kept).
    std::int64_t start() const;

    // One counter grows by count, or by the time since a start.
    void count(std::int64_t pipeline_stats::*counter, std::int64_t count = 1);
    void time(std::int64_t pipeline_stats::*counter, std::int64_t started);

    // At the finish: the run's wall time, once.
    void finish();
    pipeline_stats stats() const;

private:
    const bool kept_;
    const std::int64_t started_ns_;
    mutable std::mutex mutex_;
    pipeline_stats stats_;
};

}  // namespace ifsdrift::render
