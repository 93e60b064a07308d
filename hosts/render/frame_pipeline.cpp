#include "hosts/render/frame_pipeline.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "hosts/common/stop_signals.hpp"
#include "hosts/render/options.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::render {

namespace {

// Frames queued before the loop wakes a worker when all sleep, and that a
// worker leaves before it wakes another. The program learns of a failure at
// most this many frames later; every frame is still taken at the finish.
constexpr std::size_t wake_batch = 4;

// Workers enough for sinks whose encoding is light: one keeps up, and more
// cost the loop more wake-ups than they save.
constexpr int light_jobs = 1;
constexpr int light_backlog = 8;

// How often the loop, waiting for a free slot, looks for a stop signal.
constexpr auto stop_check_interval = std::chrono::milliseconds(50);

bool all_light(const std::vector<host::frame_sink*>& sinks) {
    return std::all_of(sinks.begin(), sinks.end(), [](const host::frame_sink* sink) { return sink->light(); });
}

// The workers the sinks can use: fewer where all are light.
pipeline_settings for_sinks(pipeline_settings settings, const std::vector<host::frame_sink*>& sinks) {
    if (all_light(sinks)) settings.jobs = std::min(settings.jobs, light_jobs);
    return settings;
}

}  // namespace

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, max_jobs);
}

frame_pipeline::frame_pipeline(std::vector<host::frame_sink*> sinks, pipeline_settings settings)
    : sinks_(std::move(sinks)), settings_(for_sinks(settings, sinks_)), stats_(settings.keep_stats) {
    // Two slots a worker keep them all busy while the loop fills the next
    // ones; light sinks' one worker has a few frames' room to fall behind
    // on a loaded machine; two more a sink cover the frame it took last,
    // held until its next frame (which may be drawn over it) is encoded.
    const int worker_slots = all_light(sinks_) ? light_backlog : 2 * settings_.jobs;
    const int slot_count = worker_slots + 2 * static_cast<int>(sinks_.size());
    slots_.resize(static_cast<std::size_t>(slot_count));
    for (int i = slot_count - 1; i >= 0; --i) {
        slot& s = slots_[static_cast<std::size_t>(i)];
        // Untouched until first taken: the few slots a light run uses are
        // all its memory.
        s.planes = formats::make_line_aligned_bytes(host::screen_plane_copy_bytes);
        s.taken.assign(sinks_.size(), 0);
        s.previous.assign(sinks_.size(), -1);
        s.encoded.resize(sinks_.size());
        for (std::size_t k = 0; k < sinks_.size(); ++k) s.encoded[k].reserve(sinks_[k]->encoded_bytes());
        free_.push_back(i);
    }
    taking_.assign(sinks_.size(), 0);
    last_taken_.assign(sinks_.size(), -1);
    queue_.assign(static_cast<std::size_t>(slot_count), -1);
    ready_.assign(static_cast<std::size_t>(slot_count), -1);
    for (int i = 0; i < settings_.jobs; ++i) {
        index_buffers_.push_back(formats::make_line_aligned_bytes(pc::screen_pixels));
        free_indices_.push_back(index_buffers_.back().get());
    }
    // Signals stay with the program's thread, which acts on them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    for (int i = 0; i < settings_.jobs; ++i) workers_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

frame_pipeline::~frame_pipeline() { cancel(); }

void frame_pipeline::offer(const pc::vga_adapter& vga, const host::frame_facts& frame) {
    bool taken = false;
    for (std::size_t k = 0; k < sinks_.size(); ++k) {
        taking_[k] = sinks_[k]->takes(frame) ? 1 : 0;
        taken = taken || taking_[k] != 0;
    }
    if (!taken) return;
    slot* const free_slot = acquire();
    if (free_slot == nullptr) return;  // stopped while waiting: the run ends at this frame
    slot& s = *free_slot;
    host::copy_screen_planes(vga, s.planes.get());
    s.copy = host::frame_copy{frame, s.planes.get()};
    s.taken = taking_;
    submit(s);
}

frame_pipeline::slot* frame_pipeline::acquire() {
    std::unique_lock lock(mutex_);
    if (free_.empty()) {
        // The frames queued are all there will be until a slot comes free.
        if (idle_workers_ > 0 && waking_ == 0 && queue_count_ > 0) {
            ++waking_;
            work_ready_.notify_one();
        }
        const std::int64_t waiting = stats_.start();
        // A stop signal does not wake a wait (the renderer's calls resume),
        // and the writer may be held by a reader that never reads: look.
        while (free_.empty()) {
            if (host::stop_signal() != 0) return nullptr;
            slot_free_.wait_for(lock, stop_check_interval);
        }
        stats_.count(&pipeline_stats::producer_waits);
        stats_.time(&pipeline_stats::producer_wait_ns, waiting);
    }
    acquired_ns_ = stats_.start();
    const int index = free_.back();
    free_.pop_back();
    return &slots_[static_cast<std::size_t>(index)];
}

void frame_pipeline::submit(slot& s) {
    const std::int64_t submitting = stats_.start();
    const int index = static_cast<int>(&s - slots_.data());
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        s.holds = 1;  // its own work
        s.written = false;
        for (std::size_t k = 0; k < sinks_.size(); ++k) {
            s.previous[k] = -1;
            if (!s.taken[k]) continue;
            ++s.holds;  // until the sink's next frame is done with it
            s.previous[k] = std::exchange(last_taken_[k], index);
            s.written = s.written || sinks_[k]->writes();
        }
        if (s.written) {
            ++s.holds;  // its place in the order of writing
            s.sequence = next_sequence_++;
        }
        queue_[(queue_head_ + queue_count_) % queue_.size()] = index;
        ++queue_count_;
        // Waking a thread costs the loop a system call, and on virtual
        // processors often a hundred microseconds, more than a trace line's
        // whole work: a busy worker takes the next frame itself, and a
        // worker that takes a frame wakes another while a few more wait, so
        // the loop wakes one only when all sleep and a few frames wait, or
        // for a backlog larger than the workers, and never while one it woke
        // is on its way.
        wake = idle_workers_ > 0 && waking_ == 0 &&
               ((idle_workers_ == settings_.jobs && queue_count_ >= wake_batch) ||
                queue_count_ > static_cast<std::size_t>(settings_.jobs));
        waking_ += wake ? 1 : 0;
    }
    const std::int64_t notifying = stats_.start();
    if (wake) work_ready_.notify_one();
    stats_.time(&pipeline_stats::notify_ns, notifying);
    stats_.time(&pipeline_stats::submit_ns, submitting);
    stats_.time(&pipeline_stats::hand_over_ns, acquired_ns_);
    stats_.count(&pipeline_stats::frames);
    stats_.count(&pipeline_stats::wakes, wake ? 1 : 0);
}

std::string frame_pipeline::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void frame_pipeline::fail(std::string message) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = std::move(message);
    failed_ = true;
}

bool frame_pipeline::dropped(std::size_t sink) const {
    return (failed_ || cancelled_) && !sinks_[sink]->writes_after_a_stop();
}

void frame_pipeline::release(int index) {
    slot& s = slots_[static_cast<std::size_t>(index)];
    if (--s.holds == 0) {
        free_.push_back(index);
        slot_free_.notify_one();
    }
}

void frame_pipeline::work() {
    for (;;) {
        int index = -1;
        bool wake = false;
        std::uint8_t* indices = nullptr;
        {
            std::unique_lock lock(mutex_);
            ++idle_workers_;
            const std::int64_t idle = stats_.start();
            while (queue_count_ == 0 && !closing_) {
                work_ready_.wait(lock);
                // Woken, whether or not another took the frame first: the
                // loop may wake the next one.
                waking_ -= waking_ > 0 ? 1 : 0;
            }
            stats_.time(&pipeline_stats::idle_ns, idle);
            --idle_workers_;
            if (queue_count_ == 0) return;
            index = queue_[queue_head_];
            queue_head_ = (queue_head_ + 1) % queue_.size();
            --queue_count_;
            wake = queue_count_ >= wake_batch + static_cast<std::size_t>(waking_) && idle_workers_ > waking_;
            waking_ += wake ? 1 : 0;
            indices = free_indices_.back();  // one a worker: never none
            free_indices_.pop_back();
        }
        stats_.count(&pipeline_stats::worker_wakes, wake ? 1 : 0);
        if (wake) work_ready_.notify_one();
        slot& s = slots_[static_cast<std::size_t>(index)];
        const std::int64_t encoding = stats_.start();
        encode(s, indices);
        stats_.time(&pipeline_stats::encode_ns, encoding);
        const bool written = s.written;  // the slot may be reused once released
        {
            std::lock_guard lock(mutex_);
            free_indices_.push_back(indices);
            if (written) ready_[static_cast<std::size_t>(s.sequence) % ready_.size()] = index;
            for (const int previous : s.previous) {
                if (previous >= 0) release(previous);
            }
            release(index);
        }
        if (written) write_ready();
    }
}

// The frames before stay held until this one is done with them.
void frame_pipeline::encode(slot& s, std::uint8_t* indices) {
    bool scanned = false;
    for (std::size_t k = 0; k < sinks_.size(); ++k) {
        if (!s.taken[k] || dropped(k)) continue;
        if (!scanned) {
            pc::planes_to_indices(std::span<const std::uint8_t, host::screen_plane_copy_bytes>(s.planes.get(), host::screen_plane_copy_bytes),
                                  std::span<std::uint8_t, pc::screen_pixels>(indices, pc::screen_pixels));
            scanned = true;
        }
        const host::frame_copy* previous = s.previous[k] >= 0 ? &slots_[static_cast<std::size_t>(s.previous[k])].copy : nullptr;
        const host::screen_indices screen(indices, pc::screen_pixels);
        if (std::string error = sinks_[k]->encode(s.copy, screen, previous, s.encoded[k]); !error.empty()) fail(std::move(error));
    }
}

void frame_pipeline::write_ready() {
    const std::int64_t waiting = stats_.start();
    std::lock_guard writing_lock(write_mutex_);
    stats_.time(&pipeline_stats::write_wait_ns, waiting);
    const std::int64_t writing = stats_.start();
    for (;;) {
        int index = -1;
        {
            std::lock_guard lock(mutex_);
            int& entry = ready_[static_cast<std::size_t>(next_written_) % ready_.size()];
            if (entry < 0) break;
            index = std::exchange(entry, -1);
            ++next_written_;
        }
        slot& s = slots_[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k < sinks_.size(); ++k) {
            if (!s.taken[k] || !sinks_[k]->writes() || dropped(k)) continue;
            if (std::string error = sinks_[k]->write(s.copy, s.encoded[k]); !error.empty()) fail(std::move(error));
        }
        std::lock_guard lock(mutex_);
        release(index);
    }
    stats_.time(&pipeline_stats::write_ns, writing);
}

void frame_pipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        for (int& last : last_taken_) {
            if (last >= 0) release(std::exchange(last, -1));  // nothing is drawn over the last
        }
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    stats_.finish();
}

void frame_pipeline::cancel() {
    cancelled_ = true;
    finish();
}

}  // namespace ifsdrift::render
