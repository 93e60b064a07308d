#include "hosts/common/print_screen.hpp"

#include <span>

#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/formats/png_file.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::host {

bool print_screen::takes(const frame_copy&) {
    const bool taken = requested_;
    requested_ = false;
    return taken;
}

// The colour indices, kept for write(): write_png encodes and writes in one.
std::string print_screen::encode(const frame_copy& frame, const frame_copy*, std::vector<std::uint8_t>& encoded) {
    encoded.assign(frame.indices, frame.indices + pc::screen_pixels);
    return {};
}

std::string print_screen::write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) {
    const std::string name = "ifsdrift-" + std::to_string(seed_) + "-" + std::to_string(frame.frame) + ".png";
    if (!directory_.empty()) {
        if (std::string error = formats::make_frame_directory(directory_); !error.empty()) return error;
    }
    return formats::write_png(directory_.empty() ? name : directory_ + "/" + name,
                                std::span<const std::uint8_t, pc::screen_pixels>(encoded.data(), pc::screen_pixels), frame.palette,
                                formats::frame_text(program_, seed_, frame.frame, keys_text_));
}

}  // namespace ifsdrift::host
