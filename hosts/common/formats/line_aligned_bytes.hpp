// Bytes on whole cache lines, for buffers that one thread fills and another
// reads: no line is shared with anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace ifsdrift::formats {

inline constexpr std::align_val_t cache_line{64};

struct line_aligned_delete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, cache_line); }
};
using line_aligned_bytes = std::unique_ptr<std::uint8_t[], line_aligned_delete>;

// Uninitialised.
inline line_aligned_bytes make_line_aligned_bytes(std::size_t size) {
    return line_aligned_bytes(new (cache_line) std::uint8_t[size]);
}

}  // namespace ifsdrift::formats
