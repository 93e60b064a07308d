// The renderer's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"

namespace ifsdrift::render {

struct render_options {
    std::optional<std::uint16_t> seed;   // none: the clock's
    std::optional<std::int64_t> frames;  // none: until the program ends
    std::string keys_text;
    std::vector<host::scripted_key> keys;
    bool trace = false;
    std::optional<std::string> png_directory;
    std::optional<std::string> gif_path;     // "-": standard output
    std::optional<std::string> still_path;   // --frame-png FILE: one frame as one PNG; "-": standard output
    std::optional<std::int64_t> still_frame; // --at N: that frame; none: the last of --frames
    int scale = 1;               // --scale N: each pixel an N x N square in --png, --gif, --frame-png
    int fps = 50;                // --fps: the GIF's frames a second
    std::int64_t every = 1;      // --every K: record every K-th frame
    std::int64_t skip = 0;       // --skip N: record nothing of the first N frames
    std::optional<int> jobs;     // --jobs N: encoding threads; none: one a processor
    bool quiet = false;          // --quiet: no progress line
    bool help = false;
    bool version = false;
};

// Each thread has two screens in flight, so memory stays bounded.
inline constexpr int max_jobs = 256;

struct parsed_options {
    render_options options;
    std::string error;  // empty when the command line is good
};

parsed_options parse_options(const std::vector<std::string>& arguments);

extern const char usage_text[];

// "ifsdrift-render VERSION" and a line end.
std::string version_text();

}  // namespace ifsdrift::render
