#include "hosts/render/frame_pipeline.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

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

frame_pipeline::frame_pipeline(pipeline_settings settings) : settings_(std::move(settings)) {
    // Two slots a worker keep them all busy while the loop fills the next
    // ones; two more hold the GIF frame that the next is drawn over.
    const int slot_count = 2 * settings_.jobs + 2;
    slots_.resize(static_cast<std::size_t>(slot_count));
    for (int i = slot_count - 1; i >= 0; --i) {
        frame_slot& slot = slots_[static_cast<std::size_t>(i)];
        slot.planes = make_plane_buffer();
        if (settings_.gif != nullptr) slot.image.reserve(image_capacity_bytes);
        free_.push_back(i);
    }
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

frame_slot& frame_pipeline::acquire() {
    std::unique_lock lock(mutex_);
    if (free_.empty()) {
        const stopwatch waiting(settings_.keep_stats);
        slot_free_.wait(lock, [this] { return !free_.empty(); });
        ++stats_.producer_waits;
        stats_.producer_wait_ns += waiting.elapsed_ns();
    }
    if (settings_.keep_stats) acquired_ns_ = now_ns();
    const int index = free_.back();
    free_.pop_back();
    frame_slot& slot = slots_[static_cast<std::size_t>(index)];
    slot.holds = 0;
    slot.png = slot.gif = slot.changed = false;
    slot.previous_gif = -1;
    return slot;
}

void frame_pipeline::submit(frame_slot& slot) {
    const stopwatch submitting(settings_.keep_stats);
    const int index = static_cast<int>(&slot - slots_.data());
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        slot.holds = 1;  // its own work
        if (slot.gif) {
            slot.holds += 2;  // its place in the file, and the frame drawn over it
            slot.gif_sequence = next_gif_sequence_++;
            slot.previous_gif = last_gif_slot_;
            last_gif_slot_ = index;
            if (!gif_colours_) gif_colours_ = slot.palette;
        }
        queue_[(queue_head_ + queue_count_) % queue_.size()] = index;
        ++queue_count_;
        // Waking a thread costs the loop a system call, and on virtual
        // processors often a hundred microseconds: a busy worker takes the
        // next frame itself, and a worker that takes a frame wakes another
        // for the rest of a backlog, so the loop wakes one only when all
        // sleep, or for a backlog larger than the workers, and never while
        // one it woke is on its way.
        wake = idle_workers_ > 0 && waking_ == 0 &&
               (idle_workers_ == settings_.jobs || queue_count_ > static_cast<std::size_t>(settings_.jobs));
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

void frame_pipeline::release(int index) {
    frame_slot& slot = slots_[static_cast<std::size_t>(index)];
    if (--slot.holds == 0) {
        free_.push_back(index);
        slot_free_.notify_one();
    }
}

void frame_pipeline::work() {
    gif_image_encoder encoder(settings_.scale);
    std::vector<std::uint8_t> pixels(pc::screen_pixels);  // the worker's own, kept in its cache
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
            wake = queue_count_ > static_cast<std::size_t>(waking_) && idle_workers_ > waking_;
            waking_ += wake ? 1 : 0;
            stats_.worker_wakes += wake ? 1 : 0;
        }
        if (wake) work_ready_.notify_one();
        frame_slot& slot = slots_[static_cast<std::size_t>(index)];
        const stopwatch encoding(settings_.keep_stats);
        if (!failed_ && !cancelled_) process(slot, encoder, pixels);
        const bool gif = slot.gif;  // the slot may be reused once released
        {
            std::lock_guard lock(mutex_);
            stats_.encode_ns += encoding.elapsed_ns();
            if (gif) ready_[static_cast<std::size_t>(slot.gif_sequence) % ready_.size()] = index;
            if (slot.previous_gif >= 0) release(slot.previous_gif);
            release(index);
        }
        if (gif) emit_ready();
    }
}

void frame_pipeline::process(frame_slot& slot, gif_image_encoder& encoder, std::vector<std::uint8_t>& pixels) {
    const planes_view planes = slot.planes_seen();
    pc::planes_to_indices(planes, std::span<std::uint8_t, pc::screen_pixels>(pixels.data(), pc::screen_pixels));
    const screen_view screen(pixels.data(), pc::screen_pixels);
    if (slot.png) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", slot.frame);
        const recording::text_chunks text = recording::frame_text("ifsdrift-render", settings_.seed, slot.frame, settings_.keys_text);
        const std::string path = (std::filesystem::path(*settings_.png_directory) / name).string();
        if (std::string error = recording::write_png(path, screen, slot.palette, text, settings_.scale); !error.empty()) {
            fail(std::move(error));
        }
    }
    if (slot.gif) {
        // The frame before stays held until this one is done with it.
        // New colours change every pixel, and take a colour table of their own.
        rectangle area = whole_screen;
        if (slot.previous_gif >= 0) {
            const frame_slot& previous = slots_[static_cast<std::size_t>(slot.previous_gif)];
            if (previous.palette == slot.palette) {
                area = changed_rectangle(previous.planes_seen(), planes);
            }
        }
        slot.changed = !area.empty();
        if (slot.changed) {
            const recording::rgb_palette* own_colours = slot.palette == *gif_colours_ ? nullptr : &slot.palette;
            if (std::string error = encoder.encode(screen, area, slot.image, own_colours); !error.empty()) {
                fail("cannot compress frame " + std::to_string(slot.frame) + ": " + error);
            }
        }
    }
}

void frame_pipeline::emit_ready() {
    const stopwatch waiting(settings_.keep_stats);
    std::lock_guard emitting(emit_mutex_);
    const std::int64_t waited_ns = waiting.elapsed_ns();
    const stopwatch writing(settings_.keep_stats);
    for (;;) {
        int index = -1;
        {
            std::lock_guard lock(mutex_);
            int& entry = ready_[static_cast<std::size_t>(next_emitted_) % ready_.size()];
            if (entry < 0) {
                stats_.write_ns += writing.elapsed_ns();
                stats_.write_wait_ns += waited_ns;
                return;
            }
            index = std::exchange(entry, -1);
            ++next_emitted_;
        }
        frame_slot& slot = slots_[static_cast<std::size_t>(index)];
        if (!failed_ && !cancelled_) {
            gif_file_writer& gif = *settings_.gif;
            std::string error;
            if (!gif.started()) error = gif.start(slot.palette);
            const recording::rgb_palette* own_colours = slot.palette == *gif_colours_ ? nullptr : &slot.palette;
            if (error.empty()) {
                error = gif.add(slot.gif_start_cs, slot.changed, slot.image,
                                corner_index(slot.planes_seen()), own_colours);
            }
            if (!error.empty()) fail(std::move(error));
        }
        std::lock_guard lock(mutex_);
        release(index);
    }
}

void frame_pipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        if (last_gif_slot_ >= 0) release(std::exchange(last_gif_slot_, -1));  // nothing is drawn over the last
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
