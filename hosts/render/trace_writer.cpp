#include "hosts/render/trace_writer.hpp"

#include <pthread.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstring>
#include <memory>

#include "hosts/common/recording/screen_crc.hpp"
#include "hosts/common/trace_line.hpp"
#include "hosts/render/plane_copy.hpp"

namespace ifsdrift::render {
namespace {

// Frames the program may run ahead of the worker: enough to ride out a stall
// of the worker's processor, few enough that a stop loses no time.
constexpr std::size_t ring_slots = 4;

constexpr std::size_t screen_bytes = pc::screen_plane_bytes * pc::plane_count;

}  // namespace

trace_writer::trace_writer(std::FILE* out) : out_(out) {}

trace_writer::~trace_writer() { finish(); }

void trace_writer::start() {
    ring_.resize(ring_slots);
    for (slot& s : ring_) s.planes.reset(new (std::align_val_t{64}) std::uint8_t[screen_bytes]);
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
    copy_screen_planes(vga, s.planes.get());
    s.frame = frame;
    s.locked_maps = locked_maps;
    s.maps = maps;
    lock.lock();
    ++queued_;
    lock.unlock();
    queued_more_.notify_one();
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
        queued_more_.wait(lock, [this] { return queued_ > 0 || closing_; });
        if (queued_ == 0) return;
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

bool trace_writer::write_line(const slot& s) {
    const auto planes = std::span<const std::uint8_t, screen_bytes>(s.planes.get(), screen_bytes);
    const std::uint32_t crc = recording::screen_crc32(pc::screen_planes(planes));
    const std::string_view line = host::trace_line(line_, s.frame, s.locked_maps, s.maps, crc);
    return std::fwrite(line.data(), 1, line.size(), out_) == line.size();
}

}  // namespace ifsdrift::render
