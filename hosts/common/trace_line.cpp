#include "hosts/common/trace_line.hpp"

#include <cinttypes>
#include <cstdio>

namespace ifsdrift::host {

std::string trace_line(std::int64_t frame, int locked_maps, const std::array<affine_map, 3>& maps, std::uint32_t crc32) {
    char line[512];
    int length = std::snprintf(line, sizeof line, "{\"frame\":%" PRId64 ",\"locked\":%d,\"maps\":[", frame, locked_maps);
    for (int m = 0; m < 3; ++m) {
        const affine_map& map = maps[m];
        length += std::snprintf(line + length, sizeof line - length, "%s[%d,%d,%d,%d,%d,%d]", m ? "," : "",
                                map.a, map.b, map.c, map.d, map.e, map.f);
    }
    std::snprintf(line + length, sizeof line - length, "],\"crc32\":\"%08" PRIx32 "\"}\n", crc32);
    return line;
}

}  // namespace ifsdrift::host
