// Which frames the pictures take: --skip N leaves out the first N, and
// --every K keeps one in K of the rest, the first of them included.
#pragma once

#include <cstdint>
#include <optional>

namespace ifsdrift::render {

struct frame_selection {
    std::int64_t skip = 0;
    std::int64_t every = 1;

    // The frame counted from the first after the skipped ones (from 0), or
    // none when it is left out.
    std::optional<std::int64_t> after_skip(std::int64_t frame) const {
        const std::int64_t counted = frame - skip - 1;
        if (counted < 0 || counted % every != 0) return std::nullopt;
        return counted;
    }
};

}  // namespace ifsdrift::render
