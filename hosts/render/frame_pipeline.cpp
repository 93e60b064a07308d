#include "hosts/render/frame_pipeline.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <utility>

#include "hosts/common/stop_signals.hpp"
#include "hosts/render/options.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::render {

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times a stretch of code into a counter when stats are kept.
class stopwatch {
public:
    explicit stopwatch(bool on) : start_(on ? now_ns() : -1) {}
    std::int64_t elapsed_ns() const { return start_ < 0 ? 0 : now_ns() - start_; }

private:
    std::int64_t start_;
};

// Frames queued before the loop wakes a worker when all sleep, and that a
// worker leaves before it wakes another. The program learns of a failure at
// most this many frames later; every frame is still taken at the finish.
constexpr std::size_t wake_batch = 4;

// How often the loop, waiting for a free slot, looks for a stop signal.
constexpr auto stop_check_interval = std::chrono::milliseconds(50);

std::string milliseconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
    return text;
}

}  // namespace

std::string describe(const pipeline_stats& stats, int jobs) {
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

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, max_jobs);
}

frame_pipeline::frame_pipeline(std::vector<host::frame_sink*> sinks, pipeline_settings settings)
    : sinks_(std::move(sinks)), settings_(settings) {
    // Two slots a worker keep them all busy while the loop fills the next
    // ones; two more a sink cover the frame it took last, held until its
    // next frame (which may be drawn over it) is encoded.
    const int slot_count = 2 * settings_.jobs + 2 * static_cast<int>(sinks_.size());
    slots_.resize(static_cast<std::size_t>(slot_count));
    for (int i = slot_count - 1; i >= 0; --i) {
        slot& s = slots_[static_cast<std::size_t>(i)];
        s.planes = host::make_plane_buffer();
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
    // Signals stay with the program's thread, which acts on them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    for (int i = 0; i < settings_.jobs; ++i) workers_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (settings_.keep_stats) started_ns_ = now_ns();
}

pipeline_stats frame_pipeline::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

frame_pipeline::~frame_pipeline() { cancel(); }

void frame_pipeline::offer(const pc::vga_adapter& vga, const host::frame_copy& frame) {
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
    s.copy = frame;
    s.copy.planes = s.planes.get();
    s.copy.indices = nullptr;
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
        const stopwatch waiting(settings_.keep_stats);
        // A stop signal does not wake a wait (the renderer's calls resume),
        // and the writer may be held by a reader that never reads: look.
        while (free_.empty()) {
            if (host::stop_signal() != 0) return nullptr;
            slot_free_.wait_for(lock, stop_check_interval);
        }
        ++stats_.producer_waits;
        stats_.producer_wait_ns += waiting.elapsed_ns();
    }
    if (settings_.keep_stats) acquired_ns_ = now_ns();
    const int index = free_.back();
    free_.pop_back();
    return &slots_[static_cast<std::size_t>(index)];
}

void frame_pipeline::submit(slot& s) {
    const stopwatch submitting(settings_.keep_stats);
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
        ++stats_.frames;
        stats_.wakes += wake ? 1 : 0;
    }
    const stopwatch notifying(settings_.keep_stats);
    if (wake) work_ready_.notify_one();
    const std::int64_t notify_ns = notifying.elapsed_ns();
    if (settings_.keep_stats) {
        const std::int64_t done_ns = now_ns();
        std::lock_guard lock(mutex_);
        stats_.hand_over_ns += done_ns - acquired_ns_;
        stats_.submit_ns += submitting.elapsed_ns();
        stats_.notify_ns += notify_ns;
    }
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
    std::vector<std::uint8_t> indices(pc::screen_pixels);  // the worker's own, kept in its cache
    for (;;) {
        int index = -1;
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            ++idle_workers_;
            const stopwatch idle(settings_.keep_stats);
            while (queue_count_ == 0 && !closing_) {
                work_ready_.wait(lock);
                // Woken, whether or not another took the frame first: the
                // loop may wake the next one.
                waking_ -= waking_ > 0 ? 1 : 0;
            }
            stats_.idle_ns += idle.elapsed_ns();
            --idle_workers_;
            if (queue_count_ == 0) return;
            index = queue_[queue_head_];
            queue_head_ = (queue_head_ + 1) % queue_.size();
            --queue_count_;
            wake = queue_count_ >= wake_batch + static_cast<std::size_t>(waking_) && idle_workers_ > waking_;
            waking_ += wake ? 1 : 0;
            stats_.worker_wakes += wake ? 1 : 0;
        }
        if (wake) work_ready_.notify_one();
        slot& s = slots_[static_cast<std::size_t>(index)];
        const stopwatch encoding(settings_.keep_stats);
        encode(s, indices);
        const bool written = s.written;  // the slot may be reused once released
        {
            std::lock_guard lock(mutex_);
            stats_.encode_ns += encoding.elapsed_ns();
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
void frame_pipeline::encode(slot& s, std::vector<std::uint8_t>& indices) {
    bool scanned = false;
    host::frame_copy frame = s.copy;
    for (std::size_t k = 0; k < sinks_.size(); ++k) {
        if (!s.taken[k] || dropped(k)) continue;
        if (!scanned) {
            pc::planes_to_indices(std::span<const std::uint8_t, host::screen_plane_copy_bytes>(s.planes.get(), host::screen_plane_copy_bytes),
                                  std::span<std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels));
            frame.indices = indices.data();
            scanned = true;
        }
        const host::frame_copy* previous = s.previous[k] >= 0 ? &slots_[static_cast<std::size_t>(s.previous[k])].copy : nullptr;
        if (std::string error = sinks_[k]->encode(frame, previous, s.encoded[k]); !error.empty()) fail(std::move(error));
    }
}

void frame_pipeline::write_ready() {
    const stopwatch waiting(settings_.keep_stats);
    std::lock_guard writing_lock(write_mutex_);
    const std::int64_t waited_ns = waiting.elapsed_ns();
    const stopwatch writing(settings_.keep_stats);
    for (;;) {
        int index = -1;
        {
            std::lock_guard lock(mutex_);
            int& entry = ready_[static_cast<std::size_t>(next_written_) % ready_.size()];
            if (entry < 0) {
                stats_.write_ns += writing.elapsed_ns();
                stats_.write_wait_ns += waited_ns;
                return;
            }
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
    std::lock_guard lock(mutex_);
    if (settings_.keep_stats && stats_.run_ns == 0) stats_.run_ns = now_ns() - started_ns_;
}

void frame_pipeline::cancel() {
    cancelled_ = true;
    finish();
}

}  // namespace ifsdrift::render
