// Replay files on the page: one opened is read as the programs read it; the
// run so far is kept in one by running it again, headless, with its screens'
// CRCs (the page's own run keeps none, to cost nothing a frame).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/common/formats/replay_file.hpp"

namespace ifsdrift::web {

// The programs' message for a file too large to read, or empty; name: the
// file's, from outside.
std::string replay_size_problem(std::string_view name, double bytes);

// The file read as ifsdrift-render --replay reads it; its errors start with
// the name, as the programs' start with the path.
formats::read_replay_result read_replay_file(std::string_view name, std::string_view text);

struct made_replay {
    std::string text;   // the replay file
    std::string error;  // or why there is none
};

// The run of that seed whose keys (the --keys grammar) reached the buffer at
// their frames, after frames frames, as the programs' replay file keeps it.
made_replay replay_of_run(std::uint16_t seed, std::string_view keys, std::int64_t frames, std::string_view program);

}  // namespace ifsdrift::web
