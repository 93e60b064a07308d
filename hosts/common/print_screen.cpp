#include "hosts/common/print_screen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "hosts/common/outside_text.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/formats/png_file.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::host {
namespace {

// The most captures of one frame (a run paused, or one seed run again)
// before Print Screen gives up looking for a free name.
constexpr int most_captures_of_a_frame = 10'000;

// STEM.png, else STEM-2.png and on: the first name free, taken at once
// (created empty, exclusively) so that no capture ever replaces another,
// this run's or any other's. The picture then replaces the empty file.
std::string claim_name(const std::string& stem, std::string& path) {
    for (int number = 1; number <= most_captures_of_a_frame; ++number) {
        path = stem;
        // Appended, not "-" + ...: GCC 12 warns (-Wrestrict, wrongly) where a
        // string literal is prepended with operator+.
        if (number > 1) path.append(1, '-').append(std::to_string(number));
        path += ".png";
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (descriptor >= 0) {
            ::close(descriptor);
            return {};
        }
        if (errno != EEXIST) return "cannot write " + shown_path(path) + ": " + std::strerror(errno);
    }
    return "cannot write " + shown_path(stem + ".png") + ": " + std::to_string(most_captures_of_a_frame) +
           " captures of this frame are there already";
}

}  // namespace

bool print_screen::takes(const frame_facts&) {
    const bool taken = requested_;
    requested_ = false;
    return taken;
}

// The colour indices, kept for write(): write_png encodes and writes in one.
std::string print_screen::encode(const frame_copy&, screen_indices indices, const frame_copy*, std::vector<std::uint8_t>& encoded) {
    encoded.assign(indices.begin(), indices.end());
    return {};
}

std::string print_screen::write(const frame_copy& frame, std::vector<std::uint8_t>& encoded) {
    if (!directory_.empty()) {
        if (std::string error = formats::make_frame_directory(directory_); !error.empty()) return error;
    }
    const std::string stem = (directory_.empty() ? std::string() : directory_ + "/") + "ifsdrift-" + std::to_string(seed_) +
                             "-" + std::to_string(frame.frame);
    std::string path;
    if (std::string error = claim_name(stem, path); !error.empty()) return error;
    std::string error = formats::write_png(path, std::span<const std::uint8_t, pc::screen_pixels>(encoded.data(), pc::screen_pixels),
                                           frame.palette, formats::frame_text(program_, seed_, frame.frame, keys_text_));
    if (!error.empty()) ::unlink(path.c_str());
    return error;
}

}  // namespace ifsdrift::host
