// The --trace lines: one JSON object a frame with the frame's number, the
// locked-map count, the three maps and the CRC-32 of the screen's colour
// indices (one byte a pixel, row by row), exactly as scan-out gives them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "animation/maps.hpp"
#include "hosts/common/recording/screen_crc.hpp"
#include "hosts/common/trace_line.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::render {


// The program's loop only packs the screen's chunks that are not background
// into a free slot of a small ring; a worker thread takes the CRC and writes
// the line, in frame order. The worker is woken for a few lines at a time,
// not for each. The ring and the thread are made at the first line, and
// nothing is allocated after that.
class trace_writer {
public:
    explicit trace_writer(std::FILE* out);
    ~trace_writer();
    trace_writer(const trace_writer&) = delete;
    trace_writer& operator=(const trace_writer&) = delete;

    // Queues the frame's line, waiting for a free slot if the worker is
    // behind. False, with errno set, when an earlier line could not be written.
    bool write(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps,
               const pc::vga_adapter& vga);
    // Waits until every queued line is written (into out's buffer) and stops
    // the worker. False, with errno set, when a line could not be written.
    bool finish();

private:
    struct slot {
        recording::packed_screen screen;
        std::int64_t frame = 0;
        int locked_maps = 0;
        std::array<affine_map, 3> maps{};
    };

    void start();
    void work();
    bool write_line(const slot& s);

    std::FILE* out_;
    host::trace_line_buffer line_{};  // the worker's
    std::vector<slot> ring_;
    std::size_t head_ = 0;   // the oldest queued slot
    std::size_t queued_ = 0;
    bool closing_ = false;
    bool worker_idle_ = false;  // waiting for lines
    std::atomic<bool> failed_{false};
    int error_number_ = 0;   // the failed write's errno
    std::mutex mutex_;
    std::condition_variable queued_more_;
    std::condition_variable slot_free_;
    std::thread worker_;
};

}  // namespace ifsdrift::render
