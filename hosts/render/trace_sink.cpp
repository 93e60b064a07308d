/*
 * Each frame's checksum travels from encode to write as four raw bytes in the encoded buffer, and
 * write and finish share failed_, so at most one error is ever returned.
 */
#include "hosts/render/trace_sink.hpp"

#include <cerrno>
#include <cstring>
#include <span>

#include "hosts/common/formats/screen_crc.hpp"

namespace ifsdrift::render {

std::string trace_sink::encode(const host::frame_copy&, host::screen_indices indices, const host::frame_copy*,
                               std::vector<std::uint8_t>& encoded) {
    const std::uint32_t crc = formats::screen_crc32(indices);
    encoded.resize(sizeof crc);
    std::memcpy(encoded.data(), &crc, sizeof crc);
    return {};
}

std::string trace_sink::write(const host::frame_copy& frame, std::vector<std::uint8_t>& encoded) {
    if (failed_) return {};
    std::uint32_t crc = 0;
    // Host byte order, as encode stored it; the buffer must still hold those four bytes.
    std::memcpy(&crc, encoded.data(), sizeof crc);
    const std::string_view line = host::trace_line(line_, frame.frame, frame.locked_maps, frame.maps, crc);
    if (std::fwrite(line.data(), 1, line.size(), out_) == line.size()) return {};
    return failure(errno);
}

std::string trace_sink::finish(bool, std::int64_t) {
    // fwrite may only have filled the stream's buffer, so a full disk can first show here.
    if (failed_ || std::fflush(out_) == 0) return {};
    return failure(errno);
}

std::string trace_sink::failure(int error_number) {
    failed_ = true;
    // Any other error, such as ENOSPC, leaves this false.
    reader_gone_ = error_number == EPIPE;
    return std::string("cannot write the trace: ") + std::strerror(error_number);
}

}  // namespace ifsdrift::render
