// How close a frame comes to the chain of 32-bit arithmetic it is built on:
// every figure is measured in the same run as its baseline and printed as a
// ratio to it, because these machines are shared and their speed wanders.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "animation/maps.hpp"
#include "animation/plotter.hpp"
#include "bench/frame_scenario.hpp"
#include "display/display.hpp"
#include "hosts/common/formats/screen_crc.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

extern char** environ;

namespace ifsdrift::bench {
namespace {

// --- what the table at the end prints ----------------------------------------

struct table_row {
    std::string what;
    std::string name;         // the benchmark measured
    double units = 1;         // steps, frames or bytes per iteration
    std::string unit;         // "step", "frame", "pass"
    std::string baseline;     // the benchmark it is compared with; empty for a baseline
    double baseline_units = 1;
    std::string goal;
};
std::vector<table_row> rows;

// Prints the usual console report, and at the end one line per row: the time
// per unit and its ratio to the baseline, from the fastest repetition when
// repeated: a neighbour on a shared machine only ever adds time, so the
// fastest is the closest to the machine's own speed.
class ratio_reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.run_type == Run::RT_Aggregate && !fastest) continue;
            const double ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            std::string name = run.run_name.str();
            const std::string real_time = "/real_time";  // added by UseRealTime
            if (name.ends_with(real_time)) name.resize(name.size() - real_time.size());
            if (fastest || !has_fastest_.count(name)) ns_[name] = ns;
            if (fastest) has_fastest_[name] = true;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %16s  %-36s %7s  %s\n", "measurement", "time", "baseline", "ratio", "goal");
        for (const table_row& row : rows) {
            const auto it = ns_.find(row.name);
            if (it == ns_.end()) continue;  // filtered out
            const double per_unit = it->second / row.units;
            char time[48];
            std::snprintf(time, sizeof time, "%10.2f ns/%s", per_unit, row.unit.c_str());
            if (row.baseline.empty()) {
                std::printf("%-44s %16s  %-36s %7s  %s\n", row.what.c_str(), time, "(baseline)", "1.00",
                            row.unit == "frame" ? (std::to_string(static_cast<long>(1e9 / per_unit)) + " frames/s").c_str() : "");
                continue;
            }
            std::string goal = row.goal;
            if (row.unit == "frame" && goal.empty()) goal = std::to_string(static_cast<long>(1e9 / per_unit)) + " frames/s";
            const auto base = ns_.find(row.baseline);
            if (base == ns_.end()) continue;
            const double ratio = per_unit / (base->second / row.baseline_units);
            std::printf("%-44s %16s  %-36s %7.2f  %s\n", row.what.c_str(), time, row.baseline.c_str(), ratio,
                        goal.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> ns_;
    std::map<std::string, bool> has_fastest_;
};

// --- shared state ------------------------------------------------------------

using table_view = std::span<const std::uint8_t, rand_table_entries>;

table_view view_of(const run_scenario& run) { return table_view(run.rand_table.data(), rand_table_entries); }

// A machine with the display opened, and zeroed video buffers, as the
// program has them at the start of a frame.
struct frame_bench {
    pc::machine pc;
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(3 * pc::screen_plane_bytes, 0);
    video_buffers buffers{memory.data(), memory.data() + pc::screen_plane_bytes, memory.data() + 2 * pc::screen_plane_bytes};
    frame_bench() {
        display_open(pc);
        display_set_palette(pc);
    }
};

// --- 1 to 3: the chaos game --------------------------------------------------

void recurrence(benchmark::State& state, const run_scenario* run, const frame_scenario* frame) {
    for (auto _ : state) {
        std::uint64_t point = bare_recurrence(run->rand_table.data(), frame->maps, frame->steps);
        benchmark::DoNotOptimize(point);
    }
}

void chain(benchmark::State& state, const run_scenario* run, const frame_scenario* frame) {
    for (auto _ : state) {
        std::uint64_t point = chain_only(run->rand_table.data(), frame->maps, frame->steps);
        benchmark::DoNotOptimize(point);
    }
}

void points(benchmark::State& state, const run_scenario* run, const frame_scenario* frame) {
    frame_bench b;
    for (auto _ : state) {
        plot_points(view_of(*run), b.buffers, frame->maps);
        benchmark::ClobberMemory();
        state.PauseTiming();  // the clear belongs to the frame, measured below
        std::memset(b.memory.data(), 0, b.memory.size());
        state.ResumeTiming();
    }
}

void whole_frame(benchmark::State& state, const run_scenario* run, const frame_scenario* frame) {
    frame_bench b;
    for (auto _ : state) {
        const std::array<affine_map, 3> maps = build_maps(frame->phase);
        plot_attractor(b.pc, view_of(*run), b.buffers, maps[0], maps[1], maps[2]);
        benchmark::ClobberMemory();
    }
}

// --- 4 and 5: the adapter ----------------------------------------------------

void upload_plane(benchmark::State& state) {
    frame_bench b;
    std::memset(b.buffers[1], 0x5A, pc::screen_plane_bytes);
    const std::span<const std::uint8_t, pc::screen_plane_bytes> buffer(b.buffers[1], pc::screen_plane_bytes);
    for (auto _ : state) {
        display_upload(b.pc, 1, buffer);
        benchmark::ClobberMemory();
    }
}

void memcpy_plane(benchmark::State& state) {
    std::vector<std::uint8_t> source(pc::screen_plane_bytes, 0x5A), target(pc::plane_bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), pc::screen_plane_bytes);
        benchmark::ClobberMemory();
    }
}

// A real frame on the screen: the first of the first case.
struct screen_bench : frame_bench {
    explicit screen_bench(const run_scenario& run) {
        const auto& maps = run.frames[0].maps;
        plot_attractor(pc, view_of(run), buffers, maps[0], maps[1], maps[2]);
    }
};

void scan_out_indices(benchmark::State& state, const run_scenario* run) {
    screen_bench b(*run);
    std::vector<std::uint8_t> out(pc::screen_pixels);
    for (auto _ : state) {
        pc::scan_out_indices(b.pc.vga, std::span<std::uint8_t, pc::screen_pixels>(out.data(), out.size()));
        benchmark::ClobberMemory();
    }
}

// What the trace's worker does a frame: the screen's indices and their CRC-32.
void trace_crc(benchmark::State& state, const run_scenario* run) {
    screen_bench b(*run);
    for (auto _ : state) {
        std::uint32_t crc = formats::screen_crc32(b.pc.vga);
        benchmark::DoNotOptimize(crc);
    }
}

// The trace's part once a worker has the indices: their CRC.
void trace_indices_crc(benchmark::State& state, const run_scenario* run) {
    screen_bench b(*run);
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    pc::scan_out_indices(b.pc.vga, std::span<std::uint8_t, pc::screen_pixels>(indices.data(), indices.size()));
    for (auto _ : state) {
        std::uint32_t crc = formats::screen_crc32(std::span<const std::uint8_t, pc::screen_pixels>(indices.data(), indices.size()));
        benchmark::DoNotOptimize(crc);
    }
}

// The plain pass: the same number of bytes written from another buffer, a
// byte XOR a key that is zero at run time, a loop the compiler vectorises.
// (glibc's memcpy at 307,200 bytes varied between 9 and 115 us here from run
// to run, too unsteady for a baseline.)
void plain_pass(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> source(bytes, 0x11), target(bytes, 0);
    std::uint8_t key = 0;
    benchmark::DoNotOptimize(key);
    for (auto _ : state) {
        const std::uint8_t* from = source.data();
        std::uint8_t* to = target.data();
        for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<std::uint8_t>(from[i] ^ key);
        benchmark::ClobberMemory();
    }
}

// The plainest pass of all: the same number of bytes set to one value.
void fill_pass(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> target(bytes, 0);
    for (auto _ : state) {
        std::memset(target.data(), 0x11, bytes);
        benchmark::ClobberMemory();
    }
}

// --- 6: the whole program ----------------------------------------------------

// A run of the program, rebuilt at its first use: 20,000 frames take seconds
// to rebuild, which a filtered-out case should not cost.
struct program_case {
    std::uint16_t seed;
    int frames;
    const run_scenario& run() const {
        if (!rebuilt) rebuilt.emplace(make_run_scenario(seed, frames));
        return *rebuilt;
    }
    mutable std::optional<run_scenario> rebuilt;
};

void recurrence_run(benchmark::State& state, const program_case* c) {
    const run_scenario& run = c->run();
    for (auto _ : state) {
        for (const frame_scenario& frame : run.frames) {
            std::uint64_t point = bare_recurrence(run.rand_table.data(), frame.maps, frame.steps);
            benchmark::DoNotOptimize(point);
        }
    }
}

std::vector<std::string> render_arguments(const program_case& c) {
    return {"--seed", std::to_string(c.seed), "--frames", std::to_string(c.frames)};
}

// ifsdrift-render as a user runs it, with no output: process start included.
void render_command(benchmark::State& state, const program_case* c) {
    std::vector<std::string> words = {IFSDRIFT_RENDER};
    for (const std::string& a : render_arguments(*c)) words.push_back(a);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start ifsdrift-render");
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ifsdrift-render failed");
            break;
        }
    }
}

// --- the cases ---------------------------------------------------------------

double fastest_of(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

// Registers a benchmark with the "min" statistic that the table is built from.
template <class... Arguments>
benchmark::internal::Benchmark* add(const std::string& name, Arguments&&... arguments) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...)
        ->ComputeStatistics("min", fastest_of);
}

struct frame_case {
    std::uint16_t seed;
    const char* kind;
};

// Seed 48: an attractor wholly inside the window, the frame ends at its
// 18,000th visible point; 246: partly outside, ending at the 18,000th after
// 27,186 steps; 0: a short cycle of four pixels, hit thousands of times; 136:
// straddling the window's edge and 588: almost wholly outside, both running
// all 36,000 steps.
constexpr frame_case frame_cases[] = {
    {48, "inside"}, {246, "partly outside"}, {0, "short cycle"}, {136, "straddling"}, {588, "outside"}};
// The whole program: two seeds' first 300 frames, and three long runs.
program_case program_cases[] = {{48, 300, {}}, {588, 300, {}}, {4242, 20000, {}}, {9, 20000, {}}, {60000, 20000, {}}};

std::vector<run_scenario> runs;  // kept for the benchmarks' whole life

void register_all() {
    runs.reserve(std::size(frame_cases));
    for (const frame_case& c : frame_cases) {
        const run_scenario& run = runs.emplace_back(make_run_scenario(c.seed, 1));
        const frame_scenario& frame = run.frames[0];
        const std::string tag = "seed" + std::to_string(c.seed) + "-frame1";
        const std::string what = tag + " " + c.kind + " (" + std::to_string(frame.steps) + " steps)";
        add(("recurrence/" + tag).c_str(), recurrence, &run, &frame);
        add(("chain/" + tag).c_str(), chain, &run, &frame);
        add(("plot_points/" + tag).c_str(), points, &run, &frame);
        add(("frame/" + tag).c_str(), whole_frame, &run, &frame);
        const double steps = frame.steps;
        rows.push_back({"1 bare recurrence " + what, "recurrence/" + tag, steps, "step", "", 1, ""});
        rows.push_back({"2 plot_attractor's chaos game " + tag, "plot_points/" + tag, steps, "step",
                        "recurrence/" + tag, steps, "<= 1.5"});
        rows.push_back({"3 whole frame " + tag, "frame/" + tag, 1, "frame", "recurrence/" + tag, 1, "<= 2"});
        rows.push_back({"  the chain alone, entry-indexed " + tag, "chain/" + tag, steps, "step", "recurrence/" + tag,
                         steps, ""});
        rows.push_back({"  plot_attractor's game against it " + tag, "plot_points/" + tag, steps, "step", "chain/" + tag,
                         steps, ""});
    }

    add("memcpy/38400", memcpy_plane);
    add("upload/plane", upload_plane);
    rows.push_back({"4 memcpy of 38,400 bytes", "memcpy/38400", 1, "pass", "", 1, ""});
    rows.push_back({"4 display_upload of one plane", "upload/plane", 1, "pass", "memcpy/38400", 1, "<= 1.5"});

    const run_scenario& screen = runs.front();
    add("plain/indices", plain_pass, pc::screen_pixels);
    add("fill/indices", fill_pass, pc::screen_pixels);
    add("scan_out/indices", scan_out_indices, &screen);
    rows.push_back({"5 plain pass, 307,200 bytes", "plain/indices", 1, "pass", "", 1, ""});
    rows.push_back({"5 scan_out_indices, whole screen", "scan_out/indices", 1, "pass", "plain/indices", 1, "<= 3"});
    rows.push_back({"5 scan_out_indices against memset", "scan_out/indices", 1, "pass", "fill/indices", 1, ""});
    add("trace/crc", trace_crc, &screen);
    add("trace/indices_crc", trace_indices_crc, &screen);
    rows.push_back({"5 the screen's CRC from the planes (replays, the page)", "trace/crc", 1, "pass", "plain/indices", 1, ""});
    rows.push_back({"5 the trace's CRC of a frame's indices (worker)", "trace/indices_crc", 1, "pass", "plain/indices", 1, ""});

    for (const program_case& c : program_cases) {
        const std::string tag = "seed" + std::to_string(c.seed) + "-" + std::to_string(c.frames) + "frames";
        add(("recurrence_run/" + tag).c_str(), recurrence_run, &c)->UseRealTime();
        add(("render_command/" + tag).c_str(), render_command, &c)->UseRealTime();
        const double frames = c.frames;
        rows.push_back({"6 bare recurrence " + tag, "recurrence_run/" + tag, frames, "frame", "", 1, ""});
        rows.push_back({"6 ifsdrift-render command " + tag, "render_command/" + tag, frames, "frame",
                        "recurrence_run/" + tag, frames, ""});
    }
}

}  // namespace
}  // namespace ifsdrift::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    try {
        ifsdrift::bench::register_all();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ifsdrift_core_bench: %s\n", error.what());
        return 1;
    }
    ifsdrift::bench::ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
