// Encoding on worker threads while the program's loop runs alone on its own:
// the loop asks each sink whether it takes the frame, and copies a frame
// that one takes into a free slot of a fixed pool; workers scan it out and
// run the sinks' encoding, and the sinks' writes follow in frame order.
// Memory is bounded by the pool, and no slot is allocated after the start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/plane_copy.hpp"
#include "hosts/common/formats/line_aligned_bytes.hpp"
#include "hosts/render/pipeline_stats.hpp"

namespace ifsdrift::render {

struct pipeline_settings {
    int jobs = 1;
    bool keep_stats = false;
};

class frame_pipeline {
public:
    // The sinks stay the caller's, and outlive the pipeline's finish.
    frame_pipeline(std::vector<host::frame_sink*> sinks, pipeline_settings settings);
    ~frame_pipeline();
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // The program's loop, at the poll after a frame: the frame (all of it
    // but the planes, which are copied off vga into a slot, waiting for a
    // free one) to every sink that takes it; dropped when a stop signal
    // comes while it waits.
    void offer(const pc::vga_adapter& vga, const host::frame_facts& frame);
    // What keep_stats counted: complete after finish.
    bool keeps_stats() const { return stats_.kept(); }
    // The workers it runs: those asked for, or fewer where the sinks cannot use them.
    int jobs() const { return settings_.jobs; }
    pipeline_stats stats() const { return stats_.stats(); }
    // The first thing that went wrong, or empty.
    std::string error() const;
    // Waits until every frame taken is written and stops the workers.
    void finish();
    // The same, but only the sinks that write after a stop still get the
    // frames not yet written: the others' are dropped.
    void cancel();

private:
    struct slot {
        host::plane_buffer planes;              // the screen's part of the four planes, plane 0 first
        host::frame_copy copy;            // its planes in planes
        std::vector<std::uint8_t> taken;  // by sink
        std::vector<int> previous;        // by sink: the slot of the frame it took before, or -1
        std::vector<std::vector<std::uint8_t>> encoded;  // by sink
        bool written = false;             // a sink that took it writes
        std::int64_t sequence = 0;        // its place in the order of writing
        int holds = 0;                    // the slot is free when nothing holds it
    };

    slot* acquire();  // nullptr: a stop signal came while none was free
    void submit(slot& s);
    void work();
    void encode(slot& s, std::uint8_t* indices);
    void write_ready();
    bool dropped(std::size_t sink) const;
    void release(int index);  // with mutex_ held
    void fail(std::string message);

    std::vector<host::frame_sink*> sinks_;
    pipeline_settings settings_;
    std::vector<slot> slots_;
    std::vector<std::uint8_t> taking_;  // which sinks take the frame being offered
    std::vector<int> last_taken_;       // by sink: the slot of the last frame it took, or -1
    std::vector<int> free_;     // slots that nothing holds
    std::vector<int> queue_;    // ring of slots waiting for a worker
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::vector<int> ready_;    // encoded slots to write, by sequence modulo the pool
    std::int64_t next_sequence_ = 0;
    std::int64_t next_written_ = 0;
    int idle_workers_ = 0;  // waiting for work
    int waking_ = 0;        // of them, woken and not yet running
    bool closing_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> cancelled_{false};
    std::string error_;
    // A screen's colour indices, for a worker while it encodes, the last
    // given back taken first: a run whose encoding is light touches the
    // pages of few, however many workers wait (the pages of the slots
    // too, taken the same way).
    std::vector<formats::line_aligned_bytes> index_buffers_;
    std::vector<std::uint8_t*> free_indices_;
    pipeline_stats_keeper stats_;
    std::int64_t acquired_ns_ = 0;  // when the loop took its slot, where stats are kept

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable slot_free_;
    std::mutex write_mutex_;  // one thread at a time writes, in order
    std::vector<std::thread> workers_;
};

// How many workers --jobs gives by default: the processors this process may use.
int default_jobs();

}  // namespace ifsdrift::render
