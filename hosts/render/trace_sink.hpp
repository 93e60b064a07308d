// --trace: one JSON line a frame with the frame's number, the locked-map
// count, the three maps and the CRC-32 of the screen's colour indices (one
// byte a pixel, row by row), exactly as scan-out gives them. The CRC is taken
// on an encoding thread, the line written in frame order.
#pragma once

#include <atomic>
#include <cstdio>

#include "hosts/common/frame_sink.hpp"
#include "hosts/common/trace_line.hpp"

namespace ifsdrift::render {

class trace_sink final : public host::frame_sink {
public:
    explicit trace_sink(std::FILE* out) : out_(out) {}

    bool takes(const host::frame_facts&) override { return true; }
    std::size_t encoded_bytes() const override { return sizeof(std::uint32_t); }
    bool light() const override { return true; }
    std::string encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy*,
                       std::vector<std::uint8_t>& encoded) override;
    // Once a line could not be written, no other is.
    std::string write(const host::frame_copy& frame, std::vector<std::uint8_t>& encoded) override;
    // Every frame taken was drawn: its line goes out whatever ended the run.
    bool writes_after_a_stop() const override { return true; }
    // The lines still buffered written: a trace not written whole is a failure.
    std::string finish(bool, std::int64_t) override;

    // Whether a write failed because the reader went away: the writing thread
    // takes no signals, so the program's thread raises the SIGPIPE that a
    // write of its own would have.
    bool reader_gone() const { return reader_gone_; }

private:
    std::string failure(int error_number);

    std::FILE* out_;
    host::trace_line_buffer line_{};  // the writer's
    bool failed_ = false;             // the writer's
    std::atomic<bool> reader_gone_{false};
};

}  // namespace ifsdrift::render
