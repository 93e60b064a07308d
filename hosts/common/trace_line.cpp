/*
 * Builds the line piece by piece in the caller's buffer, and the view returned points into it, so
 * the next line written there replaces it.
 */
#include "hosts/common/trace_line.hpp"

#include <cinttypes>
#include <cstdio>

namespace ifsdrift::host {

std::string_view trace_line(trace_line_buffer& buffer, std::int64_t frame, int locked_maps,
                            const std::array<affine_map, 3>& maps, std::uint32_t crc32) {
    char* const line = buffer.data();
    const std::size_t size = buffer.size();
    int length = std::snprintf(line, size, "{\"frame\":%" PRId64 ",\"locked\":%d,\"maps\":[", frame, locked_maps);
    for (int m = 0; m < 3; ++m) {
        const affine_map& map = maps[m];
        // snprintf returns the untruncated length, so the sum is a valid offset only while
        // everything fits. With 32-bit ints a map takes at most 73 characters.
        length += std::snprintf(line + length, size - length, "%s[%d,%d,%d,%d,%d,%d]", m ? "," : "",
                                map.a, map.b, map.c, map.d, map.e, map.f);
    }
    length += std::snprintf(line + length, size - length, "],\"crc32\":\"%08" PRIx32 "\"}\n", crc32);
    return {line, static_cast<std::size_t>(length)};
}

}  // namespace ifsdrift::host
