// Replay files: one run of the program, kept in a few bytes. The program is
// deterministic given its seed and the frame after which each key reached
// its keyboard buffer, so those, the number of frames drawn, the CRC of the
// screen after the last of them and a CRC of every frame's make the run again
// and check it. The format is in docs/replay.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/key_script.hpp"

namespace ifsdrift::formats {

inline constexpr char replay_format[] = "ifsdrift-replay";
inline constexpr int replay_version = 1;
// Limits that no run reaches (a billion frames is half a year at 60 a
// second) and that keep a reader's memory bounded.
inline constexpr std::int64_t max_replay_frames = 1'000'000'000;
inline constexpr std::size_t max_replay_keys = 1'000'000;
inline constexpr std::size_t max_replay_file_bytes = std::size_t{64} << 20;

struct replay {
    std::uint16_t seed = 0;
    std::int64_t frames = 0;                // frames drawn, 1 ... max_replay_frames
    std::vector<host::scripted_key> keys;   // in frame order, none after the last frame
    std::uint32_t crc32 = 0;                // of the screen after the last frame
    // Of every frame's screen CRC in frame order (formats::screen_crc_chain);
    // none in files from before it was kept.
    std::optional<std::uint32_t> frames_crc32;
};

// The file's one line, with its line end; program names the writer and its
// version, an extra field for people ("ifsdrift 1.2").
std::string replay_text(const replay& run, std::string_view program);

struct read_replay_result {
    replay run;
    std::string error;  // empty when the file is good; else names the field at fault
};

read_replay_result read_replay(std::string_view text);
// Reads the file at path; errors start with path.
read_replay_result read_replay_file(const std::string& path);

// "xxxxxxxx", as --trace writes a CRC.
std::string crc32_text(std::uint32_t crc);

// What a replay that did not come out as recorded says, or "" when it did:
// frames_run frames were run, the last with the screen CRC crc, all of them
// with the chained CRC frames_crc.
std::string replay_divergence(const replay& run, std::int64_t frames_run, std::uint32_t crc, std::uint32_t frames_crc);

}  // namespace ifsdrift::formats
