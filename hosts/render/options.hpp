// The renderer's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"
#include "hosts/common/option_limits.hpp"
#include "hosts/common/formats/png_file.hpp"
#include "hosts/common/formats/replay_file.hpp"

namespace ifsdrift::render {

// Each thread has two screens in flight, so memory stays bounded.
inline constexpr int max_jobs = 256;

// The numbers the options take, and the defaults that --help gives.
inline constexpr host::number_range jobs_range{1, max_jobs};
inline constexpr host::number_range scale_range{1, formats::max_scale};
inline constexpr host::number_range gif_fps_range{1, host::max_fps};
inline constexpr host::number_range skip_range{0, host::frame_range.highest};
inline constexpr int default_scale = 1;
inline constexpr int default_gif_fps = 50;
inline constexpr std::int64_t default_every = 1;
inline constexpr std::int64_t default_skip = 0;

struct render_options {
    std::optional<std::uint16_t> seed;   // none: the clock's
    std::optional<std::int64_t> frames;  // none: until the program ends
    std::string keys_text;
    std::vector<host::scripted_key> keys;
    std::optional<std::string> replay_path;  // --replay FILE
    std::optional<formats::replay> replay;   // the file's seed, frames and keys, and its CRC to check
    bool trace = false;
    std::optional<std::string> png_directory;
    std::optional<std::string> gif_path;     // "-": standard output
    std::optional<std::string> still_path;   // --frame-png FILE: one frame as one PNG; "-": standard output
    std::optional<std::int64_t> still_frame; // --at N: that frame; none: the last of --frames
    int scale = default_scale;           // --scale N: each pixel an N x N square in --png, --gif, --frame-png
    int fps = default_gif_fps;           // --fps: the GIF's frames a second
    std::int64_t every = default_every;  // --every K: record every K-th frame
    std::int64_t skip = default_skip;    // --skip N: record nothing of the first N frames
    std::optional<int> jobs;     // --jobs N: encoding threads; none: one a processor
    bool quiet = false;          // --quiet: no progress line
    bool help = false;
    bool version = false;
};

struct parsed_options {
    render_options options;
    std::string error;  // empty when the command line is good
};

parsed_options parse_options(const std::vector<std::string>& arguments);

// The outputs that write to standard output, as given: "--trace",
// "--gif -", "--frame-png -".
std::vector<std::string> standard_output_writers(const render_options& options);

// ifsdrift-render --help.
extern const char* const usage_text;

// "ifsdrift-render VERSION" and a line end.
std::string version_text();

}  // namespace ifsdrift::render
