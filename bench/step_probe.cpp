// One frame's work, each part in a function of its own, for counting
// instructions under callgrind (bench/20-instructions.sh): the bare
// recurrence, the chaos game, and the whole frame, for the first frame of a
// seed or its first FRAMES frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "animation/maps.hpp"
#include "animation/plotter.hpp"
#include "bench/frame_scenario.hpp"
#include "display/display.hpp"
#include "machine/machine.hpp"

namespace {

using namespace ifsdrift;

using table_view = std::span<const std::uint8_t, rand_table_entries>;

// Kept out of line so that its cost is not merged into main. It runs exactly the number of steps
// counted for this frame, which makes its cost comparable with the plotting of the same frame.
[[gnu::noinline]] std::uint64_t probe_recurrence(const bench::run_scenario& run, const bench::frame_scenario& f) {
    return bench::bare_recurrence(run.rand_table.data(), f.maps, f.steps);
}

[[gnu::noinline]] void probe_points(const bench::run_scenario& run, const bench::frame_scenario& f,
                                    const video_buffers& buffers) {
    plot_points(table_view(run.rand_table.data(), rand_table_entries), buffers, f.maps);
}

// Starts from the phases, not the stored maps, so the cost of build_maps is part of the frame's
// count.
[[gnu::noinline]] void probe_frame(pc::machine& pc, const bench::run_scenario& run, const bench::frame_scenario& f,
                                   const video_buffers& buffers) {
    const std::array<affine_map, 3> maps = build_maps(f.phase);
    plot_attractor(pc, table_view(run.rand_table.data(), rand_table_entries), buffers, maps[0], maps[1], maps[2]);
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count is tested before argv[1] is read. Asking for help ends with status 2,
    // just as wrong usage does.
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: ifsdrift_step_probe SEED [FRAMES]\n");
        return 2;
    }
    // Text without a leading number reads as seed 0, and larger values keep their low 16 bits, so
    // 65537 is seed 1.
    const auto seed = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
    // Text that is not a number gives 0 here, which the next test refuses.
    const int frames = argc == 3 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 1;
    if (frames < 1) {
        std::fprintf(stderr, "ifsdrift_step_probe: FRAMES must be at least 1\n");
        return 2;
    }
    const bench::run_scenario run = bench::make_run_scenario(seed, frames);
    auto pc = std::make_unique<pc::machine>();
    display_open(*pc);
    display_set_palette(*pc);
    std::vector<std::uint8_t> memory(3 * pc::screen_plane_bytes, 0);
    // The three planes lie one after another in a single block, which lets one memset clear them
    // all. The pointers stay valid only while the vector is not resized.
    const video_buffers buffers{memory.data(), memory.data() + pc::screen_plane_bytes,
                                memory.data() + 2 * pc::screen_plane_bytes};
    std::uint64_t point = 0;
    for (const bench::frame_scenario& frame : run.frames) {
        // The results are combined and printed at the end, so the compiler cannot discard the
        // recurrence as unused.
        point ^= probe_recurrence(run, frame);
        probe_points(run, frame, buffers);
        // Wipes what probe_points has just plotted, so that the whole frame does not start on top
        // of the same points.
        std::memset(memory.data(), 0, memory.size());
        probe_frame(*pc, run, frame, buffers);
    }
    // Total steps in decimal, then the combined points in hexadecimal; dividing an instruction
    // count by the first number gives the cost per step.
    std::printf("%lld %llx\n", static_cast<long long>(run.total_steps()), static_cast<unsigned long long>(point));
    return 0;
}
