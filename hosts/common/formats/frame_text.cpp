// Apart from the PNG writer: the page, which has no libpng, writes the same text.
#include "hosts/common/formats/png_file.hpp"

namespace ifsdrift::formats {

text_chunks frame_text(std::string_view software, std::uint16_t seed, std::int64_t frame, const std::string& keys_text) {
    return {{"Software", std::string(software)}, {"Seed", std::to_string(seed)}, {"Frame", std::to_string(frame)}, {"Keys", keys_text}};
}

}  // namespace ifsdrift::formats
