// Encoding on worker threads while the program's loop runs alone on its own:
// the loop copies each recorded screen's planes into a free slot of a fixed
// pool and queues it; workers turn them into colour indices, write PNG frames
// and compress GIF images, and the GIF
// images go into the file in frame order. Memory is bounded by the pool,
// and no slot is allocated after the start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/render/gif_file.hpp"
#include "hosts/render/plane_copy.hpp"
#include "hosts/common/recording/png_file.hpp"

namespace ifsdrift::render {

struct pipeline_settings {
    int jobs = 1;
    std::optional<std::string> png_directory;
    gif_file_writer* gif = nullptr;  // none: no GIF
    std::uint16_t seed = 0;          // for the PNG text chunks
    std::string keys_text;
    int scale = 1;                   // --scale: each pixel a scale x scale square
    bool keep_stats = false;
};

// Where a run's time went, for tuning the pipeline: kept only when asked
// for, as the clock is read around every wait.
struct pipeline_stats {
    std::int64_t frames = 0;          // submitted
    std::int64_t producer_waits = 0;  // acquires that found no free slot
    std::int64_t producer_wait_ns = 0;
    std::int64_t hand_over_ns = 0;    // the loop filling slots and submitting them
    std::int64_t submit_ns = 0;       // of which submitting, waking a worker included
    std::int64_t notify_ns = 0;       // of which waking a worker
    std::int64_t wakes = 0;           // workers woken by a submit
    std::int64_t worker_wakes = 0;    // workers woken by a worker
    std::int64_t encode_ns = 0;       // all workers, turning frames into files and images
    std::int64_t idle_ns = 0;         // all workers, waiting for a frame
    std::int64_t write_ns = 0;        // writing GIF images in order
    std::int64_t write_wait_ns = 0;   // workers waiting while another writes
    std::int64_t run_ns = 0;          // from the start to the end of finish
};

// The stats as one line: the producer's waits, the workers' busy and idle
// time, and the writer's, against the run's wall time.
std::string describe(const pipeline_stats& stats, int jobs);

struct frame_slot {
    // Filled by the program's loop before submit.
    plane_buffer planes;      // the screen's part of the four planes, plane 0 first
    planes_view planes_seen() const { return planes_view(planes.get(), screen_plane_copy_bytes); }
    recording::rgb_palette palette{};
    std::int64_t frame = 0;   // from 1
    bool png = false;         // write it as a PNG frame
    bool gif = false;         // add it to the GIF
    std::int64_t gif_start_cs = 0;

    // The pipeline's own.
    std::int64_t gif_sequence = 0;
    int previous_gif = -1;    // the slot of the GIF frame before, which it is drawn over
    bool changed = false;
    std::vector<std::uint8_t> image;  // the compressed GIF image
    int holds = 0;            // the slot is free when nothing holds it
};

class frame_pipeline {
public:
    explicit frame_pipeline(pipeline_settings settings);
    ~frame_pipeline();
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // The program's loop: a free slot (waiting for one), then the slot filled in.
    frame_slot& acquire();
    void submit(frame_slot& slot);
    // What keep_stats counted: complete after finish.
    bool keeps_stats() const { return settings_.keep_stats; }
    pipeline_stats stats() const;
    // The first thing that went wrong, or empty.
    std::string error() const;
    // Waits until every submitted frame is written and stops the workers.
    void finish();
    // Drops the frames not yet written and stops the workers.
    void cancel();

private:
    void work();
    void process(frame_slot& slot, gif_image_encoder& encoder, std::vector<std::uint8_t>& pixels);
    void emit_ready();
    void release(int slot);  // with mutex_ held
    void fail(std::string message);

    pipeline_settings settings_;
    std::vector<frame_slot> slots_;
    std::vector<int> free_;     // slots that nothing holds
    std::vector<int> queue_;    // ring of slots waiting for a worker
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::vector<int> ready_;    // compressed GIF frames by sequence modulo the pool
    std::int64_t next_gif_sequence_ = 0;
    std::int64_t next_emitted_ = 0;
    int last_gif_slot_ = -1;
    std::optional<recording::rgb_palette> gif_colours_;  // the file's colour table: the first GIF frame's
    int idle_workers_ = 0;  // waiting for work
    int waking_ = 0;        // of them, woken and not yet running
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> cancelled_{false};
    std::string error_;
    pipeline_stats stats_;  // under mutex_
    std::int64_t started_ns_ = 0;
    std::int64_t acquired_ns_ = 0;  // when the loop took its slot

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable slot_free_;
    std::mutex emit_mutex_;  // one thread at a time writes the GIF, in order
    std::vector<std::thread> workers_;
};

// How many workers --jobs gives by default: the processors this process may use.
int default_jobs();

}  // namespace ifsdrift::render
