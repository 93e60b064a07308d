#include "hosts/render/trace_writer.hpp"

#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "hosts/common/trace_line.hpp"

namespace ifsdrift::render {
namespace {

// Frames the program may run ahead of the worker: enough to ride out a stall
// of the worker's processor, few enough that a stop loses no time.
constexpr std::size_t ring_slots = 8;
// Lines queued before an idle worker is woken: a wake-up is a system call on
// each side, dearer than the line's own work on a sparse screen. Every line
// still leaves at the finish, and the program learns of a failed write at
// most this many frames later than it would otherwise.
constexpr std::size_t wake_batch = 4;
static_assert(wake_batch <= ring_slots, "the program would wait for a worker never woken");

}  // namespace

trace_writer::trace_writer(std::FILE* out) : out_(out) {}

trace_writer::~trace_writer() { finish(); }

void trace_writer::start() {
    ring_.resize(ring_slots);
    // Stop signals are the program's thread's to take: the worker blocks
    // them, so that they are seen where the run is stopped.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    worker_ = std::thread([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool trace_writer::write(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps,
                         const pc::vga_adapter& vga) {
    if (!worker_.joinable()) start();
    std::unique_lock lock(mutex_);
    slot_free_.wait(lock, [this] { return queued_ < ring_.size() || failed_; });
    if (failed_) {
        errno = error_number_;
        return false;
    }
    slot& s = ring_[(head_ + queued_) % ring_.size()];
    lock.unlock();
    // The worker reads only queued slots, and this one is not yet.
    s.screen.pack(pc::screen_planes(vga));
    s.frame = frame;
    s.locked_maps = locked_maps;
    s.maps = maps;
    lock.lock();
    ++queued_;
    const bool wake = worker_idle_ && queued_ >= wake_batch;
    lock.unlock();
    if (wake) queued_more_.notify_one();
    return true;
}

bool trace_writer::finish() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        queued_more_.notify_one();
        worker_.join();
    }
    if (failed_) {
        errno = error_number_;
        return false;
    }
    return true;
}

void trace_writer::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        worker_idle_ = true;
        queued_more_.wait(lock, [this] { return queued_ >= wake_batch || closing_; });
        worker_idle_ = false;
        if (queued_ == 0) return;  // closing, and every line is out
        while (queued_ > 0) {
            const slot& s = ring_[head_];
            lock.unlock();
            const bool written = !failed_ && write_line(s);
            const int error_number = errno;
            lock.lock();
            if (!written && !failed_) {
                error_number_ = error_number;
                failed_ = true;
            }
            head_ = (head_ + 1) % ring_.size();
            --queued_;
            slot_free_.notify_one();
        }
    }
}

bool trace_writer::write_line(const slot& s) {
    const std::string_view line = host::trace_line(line_, s.frame, s.locked_maps, s.maps, s.screen.crc32());
    return std::fwrite(line.data(), 1, line.size(), out_) == line.size();
}

}  // namespace ifsdrift::render
