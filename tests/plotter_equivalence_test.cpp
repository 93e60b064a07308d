// The fast chaos game, upload and scan-out must give exactly the pictures of
// the plain statement of the algorithm, on every vector path the processor
// can run: whole runs checked frame by frame against traces recorded from
// the straightforward version, and single frames against a
// plain model on tables and maps the program never makes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "animation/plotter.hpp"
#include "animation/reference_plotter.hpp"
#include "display/display.hpp"
#include "hosts/render/options.hpp"
#include "hosts/render/renderer.hpp"
#include "machine/host_cpu.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift {
namespace {

// --- whole runs --------------------------------------------------------------

struct recorded_run {
    int seed;
    int frames;
    const char* keys;
    const char* file;  // in tests/data/plotter: the trace, one line a frame
};

// Recorded with the straightforward plotter and adapter. Seeds 136, 292, 588
// and 1515 have attractors partly or mostly outside the window, so their
// frames run all 36,000 steps; the others end at the 18,000th visible point.
constexpr recorded_run recorded_runs[] = {
    {0, 40, "", "seed0-40.jsonl"},
    {1, 40, "", "seed1-40.jsonl"},
    {2, 40, "", "seed2-40.jsonl"},
    {3, 40, "", "seed3-40.jsonl"},
    {4, 40, "", "seed4-40.jsonl"},
    {5, 40, "", "seed5-40.jsonl"},
    {136, 40, "", "seed136-40.jsonl"},
    {292, 40, "", "seed292-40.jsonl"},
    {588, 40, "", "seed588-40.jsonl"},
    {1515, 40, "", "seed1515-40.jsonl"},
    {65535, 40, "", "seed65535-40.jsonl"},
    {0, 40, "5:r,10:t,15:y,20:0,25:n,30:3,35:e", "seed0-40-commands.jsonl"},
    {9, 40, "5:r,10:t,15:y,20:0,25:n,30:3,35:e", "seed9-40-commands.jsonl"},
    {136, 40, "5:r,10:t,15:y,20:0,25:n,30:3,35:e", "seed136-40-commands.jsonl"},
    {588, 40, "5:r,10:t,15:y,20:0,25:n,30:3,35:e", "seed588-40-commands.jsonl"},
    {40000, 40, "5:r,10:t,15:y,20:0,25:n,30:3,35:e", "seed40000-40-commands.jsonl"},
    {1, 40, "3:q,6:w,9:1,12:2", "seed1-40-weights.jsonl"},
    {4, 40, "3:q,6:w,9:1,12:2", "seed4-40-weights.jsonl"},
    {588, 40, "3:q,6:w,9:1,12:2", "seed588-40-weights.jsonl"},
    {1515, 40, "3:q,6:w,9:1,12:2", "seed1515-40-weights.jsonl"},
    {7, 300, "50:t,100:2,150:n,200:e,250:0", "seed7-300-long.jsonl"},
    {588, 200, "", "seed588-200.jsonl"},
    {31337, 120, "2:e,2:e,4:w,40:n,41:n,80:1", "seed31337-120-doubled.jsonl"},
};

std::vector<std::string> lines_of(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The trace that ifsdrift-render --trace prints for the run, a line a frame.
std::vector<std::string> trace_of(const recorded_run& run) {
    std::vector<std::string> arguments = {"--seed", std::to_string(run.seed), "--frames", std::to_string(run.frames),
                                          "--trace"};
    if (run.keys[0] != '\0') arguments.insert(arguments.end(), {"--keys", run.keys});
    const render::parsed_options parsed = render::parse_options(arguments);
    EXPECT_EQ(parsed.error, "");
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return {};
    const render::render_outcome outcome = render::run_render(parsed.options, file);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.frames_shown, run.frames);
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    std::istringstream in(text);
    return lines_of(in);
}

std::vector<std::string> recorded_trace(const recorded_run& run) {
    std::ifstream in(std::filesystem::path(IFSDRIFT_TEST_DATA) / "plotter" / run.file);
    EXPECT_TRUE(in.good()) << run.file;
    return lines_of(in);
}

// Every vector path, each forced in turn; those the processor cannot run
// are skipped. They must all give the same bytes.
class on_each_path : public ::testing::TestWithParam<pc::vector_path> {
protected:
    void SetUp() override {
        if (!pc::can_run(GetParam())) GTEST_SKIP() << "this processor cannot run the path";
        pc::force_vector_path(GetParam());
    }
    void TearDown() override { pc::force_vector_path(std::nullopt); }
};

std::string path_name(const ::testing::TestParamInfo<pc::vector_path>& info) {
    return std::string(pc::vector_path_name(info.param));
}

// The first frame that differs is named; the others are not repeated.
TEST_P(on_each_path, whole_runs_give_the_recorded_traces) {
    for (const recorded_run& run : recorded_runs) {
        SCOPED_TRACE(std::string(run.file) + ": seed " + std::to_string(run.seed) + " keys \"" + run.keys + "\"");
        const std::vector<std::string> expected = recorded_trace(run);
        const std::vector<std::string> trace = trace_of(run);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(run.frames));
        ASSERT_EQ(trace.size(), expected.size());
        for (std::size_t frame = 0; frame < trace.size(); ++frame) {
            if (trace[frame] != expected[frame]) {
                ADD_FAILURE() << "frame " << frame + 1 << " differs:\n  got      " << trace[frame]
                              << "\n  recorded " << expected[frame];
                break;
            }
        }
    }
}

// --- single frames against the plain model -----------------------------------

using plane_bytes = reference::plane;

// One frame through the program's plotter on a freshly opened display.
struct plotted_frame {
    std::array<plane_bytes, 3> planes{};
    bool buffers_cleared = true;
};

plotted_frame program_frame(std::span<const std::uint8_t, rand_table_entries> table,
                            const std::array<affine_map, 3>& maps) {
    static pc::machine pc;  // four 64 KiB planes: kept, not rebuilt for every case
    display_open(pc);
    display_set_palette(pc);
    static std::array<plane_bytes, 3> buffer_memory{};
    const video_buffers buffers = {buffer_memory[0].data(), buffer_memory[1].data(), buffer_memory[2].data()};
    plot_attractor(pc, table, buffers, maps[0], maps[1], maps[2]);
    plotted_frame frame;
    for (int p = 0; p < 3; ++p) {
        const auto plane = pc.vga.plane(p);
        std::copy(plane.begin(), plane.begin() + pc::screen_plane_bytes, frame.planes[p].begin());
        for (std::uint8_t byte : buffer_memory[p]) frame.buffers_cleared = frame.buffers_cleared && byte == 0;
    }
    return frame;
}

struct frame_case {
    const char* name;
    std::uint32_t entry_limit;  // table entries drawn from 0 ... entry_limit
    std::int32_t coefficient;   // a ... d drawn from -coefficient ... coefficient
    std::int32_t shift;         // e, f drawn from -shift ... shift
};

// Contracting maps like the program's; entries that are not 1 or 2 (which
// choose map 0); large coefficients whose sums wrap around and whose points
// land on the window's edges and far outside it.
constexpr frame_case frame_cases[] = {
    {"program-like maps", 2, 3482, 150},
    {"any table entry", 255, 3482, 150},
    {"expanding maps", 2, 12000, 320},
    {"wrapping sums", 255, 2147483647, 2147483647},
    {"maps near the identity", 3, 4200, 4},
};

TEST_P(on_each_path, frames_match_the_plain_model) {
    std::mt19937 random(20261222);
    std::vector<std::uint8_t> table(rand_table_entries);
    const std::span<const std::uint8_t, rand_table_entries> table_view(table.data(), rand_table_entries);
    for (const frame_case& c : frame_cases) {
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
            std::uniform_int_distribution<std::uint32_t> entry(0, c.entry_limit);
            std::uniform_int_distribution<std::int32_t> coefficient(-c.coefficient, c.coefficient);
            std::uniform_int_distribution<std::int32_t> shift(-c.shift, c.shift);
            for (std::uint8_t& e : table) e = static_cast<std::uint8_t>(entry(random));
            std::array<affine_map, 3> maps{};
            for (affine_map& m : maps) {
                m = {coefficient(random), coefficient(random), coefficient(random), coefficient(random),
                     shift(random), shift(random)};
            }
            const plotted_frame frame = program_frame(table_view, maps);
            EXPECT_TRUE(frame.buffers_cleared);
            EXPECT_EQ(frame.planes, reference::plot_frame(table_view, maps));
        }
    }
}

// A table of one map only: the orbit settles on a fixed point that is hit far
// more than seven times, which must show as count 7 and nothing more.
TEST_P(on_each_path, a_fixed_point_saturates_at_seven) {
    for (std::uint8_t only : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{200}}) {
        SCOPED_TRACE("every entry " + std::to_string(only));
        std::vector<std::uint8_t> table(rand_table_entries, only);
        const std::span<const std::uint8_t, rand_table_entries> table_view(table.data(), rand_table_entries);
        // Half scale toward (-7, 5) for the chosen map, the others far off.
        const affine_map toward{2048, 0, 0, 2048, -7, 5};
        const affine_map away{4096, 0, 0, 4096, 1000, 1000};
        const int chosen = only == 1 || only == 2 ? only : 0;
        std::array<affine_map, 3> maps = {away, away, away};
        maps[chosen] = toward;
        const plotted_frame frame = program_frame(table_view, maps);
        const auto model = reference::plot_frame(table_view, maps);
        EXPECT_EQ(frame.planes, model);
        // The fixed point (-14, 10) is pixel (306, 250): all three bits set.
        const std::size_t offset = 250 * 80 + 306 / 8;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (306 % 8));
        for (int p = 0; p < 3; ++p) EXPECT_TRUE(frame.planes[p][offset] & mask) << "plane " << p;
    }
}

// Scan-out agrees with the planes pixel by pixel: with plane 3 in use (every
// colour index) and clear (as the program leaves it), and again after the
// palette registers change, which colour indices do not follow.
int scan_out_mismatches(const pc::vga_adapter& vga, const std::array<std::vector<std::uint8_t>, 4>& planes) {
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    pc::scan_out_indices(vga, std::span<std::uint8_t, pc::screen_pixels>(indices.data(), indices.size()));
    int mismatches = 0;
    for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) {
        int index = 0;
        for (int p = 0; p < 4; ++p) index |= ((planes[p][pixel / 8] >> (7 - pixel % 8)) & 1) << p;
        if (indices[pixel] != index && ++mismatches <= 5) ADD_FAILURE() << "pixel " << pixel << " index " << index;
    }
    return mismatches;
}

TEST_P(on_each_path, scan_out_matches_the_planes) {
    for (bool plane3_clear : {false, true}) {
        SCOPED_TRACE(plane3_clear ? "plane 3 clear" : "plane 3 in use");
        pc::machine pc;
        display_open(pc);
        display_set_palette(pc);
        std::mt19937 random(7);
        std::array<std::vector<std::uint8_t>, 4> planes;
        for (int p = 0; p < 4; ++p) {
            planes[p].resize(pc::screen_plane_bytes);
            for (std::uint8_t& byte : planes[p]) byte = static_cast<std::uint8_t>(random());
            if (p == 3 && plane3_clear) std::fill(planes[p].begin(), planes[p].end(), 0);
            pc.vga.out16(pc::sequencer_index_port, static_cast<std::uint16_t>(0x0002 | (0x100 << p)));
            pc.vga.copy32(0, planes[p]);
        }
        EXPECT_EQ(scan_out_mismatches(pc.vga, planes), 0);
        // Every colour different from the others, then scanned out again.
        for (int i = 0; i < pc::palette_registers; ++i) pc.vga.set_palette_register(i, static_cast<std::uint8_t>(i * 4 + 3));
        EXPECT_EQ(scan_out_mismatches(pc.vga, planes), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(plotter_equivalence, on_each_path,
                         ::testing::Values(pc::vector_path::portable, pc::vector_path::sse2, pc::vector_path::avx2),
                         path_name);

}  // namespace
}  // namespace ifsdrift
