// Real frames of the program, rebuilt outside it: the rand_table, phases and
// maps that a seed gives, and how far each frame's chaos game runs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "animation/maps.hpp"
#include "animation/rand_table.hpp"

namespace ifsdrift::bench {

struct frame_scenario {
    int frame = 0;                           // 1 for the first frame
    std::array<float, phase_count> phase{};  // the phases its maps are built from
    std::array<affine_map, 3> maps{};
    int steps = 0;                           // chaos-game steps the frame takes
    int visible = 0;                         // points inside the window among them
};

// A run of the program with no keys typed: its rand_table and its frames.
struct run_scenario {
    std::uint16_t seed = 0;
    std::vector<std::uint8_t> rand_table;  // rand_table_entries entries
    std::vector<frame_scenario> frames;    // frames[0] is frame 1
    std::int64_t total_steps() const;
};

// Rebuilds the program's start-up and its first `frames` frames, and checks
// the maps against the program's own run (std::runtime_error if they differ).
run_scenario make_run_scenario(std::uint16_t seed, int frames);

// The two map equations over the table, nothing plotted: the chain of
// dependent multiplies, adds and shifts that every frame is built on. Returns
// the final point folded into one word, so that nothing can be left out.
std::uint64_t bare_recurrence(const std::uint8_t* rand_table, const std::array<affine_map, 3>& maps, int steps);

// The same chain with the coefficients looked up by the table entry itself,
// as the plotter does, so that nothing but the chain is left: how fast the
// arithmetic can go at all.
std::uint64_t chain_only(const std::uint8_t* rand_table, const std::array<affine_map, 3>& maps, int steps);

}  // namespace ifsdrift::bench
