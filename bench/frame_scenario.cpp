/*
 * Replays a seed's random draws in the program's own order, evolves the phases frame by frame, and
 * derives the maps and step counts that benchmarks then work from. make_run_scenario also runs the
 * real program on a machine whose clock is fixed to the seed, and compares maps frame by frame, so
 * a rebuild that drifts stops with an exception. The counting pass and the two timing loops repeat
 * the same wrapping integer arithmetic from the same start point. Those three copies have to stay
 * in step with each other for the step counts to fit the loops.
 */
#include "bench/frame_scenario.hpp"

#include <stdexcept>
#include <string>

#include "animation/program_main.hpp"
#include "animation/maps.hpp"
#include "animation/plotter.hpp"
#include "animation/rand_table.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::bench {
namespace {

// Runs the program itself and keeps the maps of every frame.
class maps_recorder final : public pc::console_host, public frame_observer {
public:
    maps_recorder(pc::machine& pc, int frames) : pc_(pc), frames_(frames) {}
    // The frame number is ignored: maps are stored in order of arrival, which is why frame f is
    // later found at index f - 1.
    void frame_shown(int, const std::array<affine_map, 3>& maps) override { maps_.push_back(maps); }
    void console_poll() override {
        // The break is only a request, made at a console poll, so more frames than asked for may
        // be recorded; the comparison reads just the first ones.
        if (static_cast<int>(maps_.size()) >= frames_) pc_.console.request_break();
    }
    const std::vector<std::array<affine_map, 3>>& maps() const { return maps_; }

private:
    pc::machine& pc_;
    int frames_;
    std::vector<std::array<affine_map, 3>> maps_;
};

std::vector<std::array<affine_map, 3>> program_maps(std::uint16_t seed, int frames) {
    pc::machine pc;
    // The seed reaches the program only through the fixed clock; nothing else here passes it on.
    pc.clock.fix(seed);
    maps_recorder recorder(pc, frames);
    pc.console.attach(&recorder);
    pc.run([&recorder](pc::machine& m) { return program_main(m, &recorder); });
    // The recorder is local, so its maps are copied out before it is destroyed.
    return recorder.maps();
}

// Products and sums are formed in unsigned arithmetic, which wraps modulo 2^32 where signed
// overflow would be undefined, and are then read back as two's complement: 0xFFFFFFFF becomes -1.
std::int32_t wrapping(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The plain statement of the chaos game, only counting.
void count_steps(const std::uint8_t* table, frame_scenario& s) {
    // The start point lies outside the window, but it is never tested itself; only the results of
    // steps are.
    std::int32_t x = 400, y = 400;
    int budget = point_budget;
    for (int step = 0; step < steps_per_frame; ++step) {
        const affine_map& m = s.maps[table[step] == 1 ? 1 : (table[step] == 2 ? 2 : 0)];
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        const std::int32_t sx = wrapping(static_cast<std::uint32_t>(m.a) * ux + static_cast<std::uint32_t>(m.b) * uy);
        const std::int32_t sy = wrapping(static_cast<std::uint32_t>(m.c) * ux + static_cast<std::uint32_t>(m.d) * uy);
        // Coefficients carry 12 fraction bits: with a = 4096, b = 0 and x = 400 the sum 1638400
        // shifts down to 400 before e is added. The shift is done on the signed value, so it
        // rounds downwards, -4097 giving -2. Both sums were taken before x changes, so y still
        // uses the old x.
        x = wrapping(static_cast<std::uint32_t>(sx >> 12) + static_cast<std::uint32_t>(m.e));
        y = wrapping(static_cast<std::uint32_t>(sy >> 12) + static_cast<std::uint32_t>(m.f));
        ++s.steps;
        // The edges are excluded, leaving -319..319 by -239..239. A point outside still counts as
        // a step but costs no budget.
        if (x <= -320 || x >= 320 || y <= -240 || y >= 240) continue;
        ++s.visible;
        // The visible point that uses up the budget is already in both counts when the frame ends.
        if (--budget == 0) break;
    }
}

}  // namespace

std::int64_t run_scenario::total_steps() const {
    std::int64_t total = 0;
    for (const frame_scenario& f : frames) total += f.steps;
    return total;
}

run_scenario make_run_scenario(std::uint16_t seed, int frames) {
    run_scenario run;
    run.seed = seed;
    run.rand_table.resize(rand_table_entries);
    const std::span<std::uint8_t, rand_table_entries> table(run.rand_table.data(), rand_table_entries);

    // The program's start-up: weights for map 2, 1, 0, the table, then the
    // phases, their rates and the locked-map count.
    rand15 random(seed);
    // Each weight is drawn in its own statement because the order of draws is fixed, while the
    // evaluation order of function arguments is not. They are drawn as 2, 1, 0 but handed over as
    // 0, 1, 2.
    const auto w2 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    const auto w1 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    const auto w0 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    fill_rand_table(table, w0, w1, w2, random);
    std::array<float, phase_count> phase{}, rate{};
    for (int i = 0; i < phase_count; ++i) {
        // Phase and rate draws alternate, so this cannot be split into two loops. A phase draw of
        // 1570 gives 1.57; a rate draw of 0 gives 0.0075, and one of 75 gives no movement.
        phase[i] = static_cast<float>(rand15_scaled(random, 6383) / 1000.0);
        rate[i] = static_cast<float>((75 - rand15_scaled(random, 150)) / 10000.0);
    }
    const int locked_maps = rand15_scaled(random, 4);

    const auto program = program_maps(seed, frames);
    for (int f = 1; f <= frames; ++f) {
        // The phases move before the maps are built, so frame 1 is already one rate step on. Rates
        // are added one frame at a time because float rounding accumulates, and the maps must
        // match exactly.
        for (int i = 0; i < phase_count; ++i) phase[i] = phase[i] + rate[i];
        // A locked map has its second phase overwritten by its first, in the running state as
        // well: with two locked maps, phase[6] takes phase[5] and phase[1] takes phase[0],
        // whatever their own rates added.
        for (int m = locked_maps - 1; m >= 0; --m) phase[5 * m + 1] = phase[5 * m];
        frame_scenario s;
        s.frame = f;
        s.phase = phase;
        s.maps = build_maps(phase);
        // The size test comes first, so a run that ended early is reported as a difference instead
        // of being read past its end.
        if (static_cast<int>(program.size()) < f || s.maps != program[f - 1]) {
            throw std::runtime_error("seed " + std::to_string(seed) + " frame " + std::to_string(f) +
                                     ": the rebuilt maps differ from the program's");
        }
        count_steps(run.rand_table.data(), s);
        run.frames.push_back(s);
    }
    return run;
}

std::uint64_t bare_recurrence(const std::uint8_t* rand_table, const std::array<affine_map, 3>& maps, int steps) {
    std::int32_t x = 400, y = 400;
    for (int step = 0; step < steps; ++step) {
        const std::uint8_t entry = rand_table[step];
        // Entry 1 selects map 1, entry 2 selects map 2 and any other value map 0, worked out
        // without a branch. The table must hold at least steps entries.
        const affine_map& m = maps[(entry == 1) | ((entry == 2) << 1)];
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        const std::int32_t sx = wrapping(static_cast<std::uint32_t>(m.a) * ux + static_cast<std::uint32_t>(m.b) * uy);
        const std::int32_t sy = wrapping(static_cast<std::uint32_t>(m.c) * ux + static_cast<std::uint32_t>(m.d) * uy);
        x = wrapping(static_cast<std::uint32_t>(sx >> 12) + static_cast<std::uint32_t>(m.e));
        y = wrapping(static_cast<std::uint32_t>(sy >> 12) + static_cast<std::uint32_t>(m.f));
    }
    // y goes through an unsigned type so that a negative value does not spread its sign over x: x
    // = 1, y = -1 gives 0x00000001FFFFFFFF.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}

std::uint64_t chain_only(const std::uint8_t* rand_table, const std::array<affine_map, 3>& maps, int steps) {
    struct by_entry {
        std::array<std::int32_t, 256> a, b, c, d, e, f;
    } k;
    // All 256 byte values get coefficients, so the loop below can index with any table entry and
    // needs no comparison.
    for (std::size_t entry = 0; entry < 256; ++entry) {
        const affine_map& m = maps[entry == 1 || entry == 2 ? entry : 0];
        k.a[entry] = m.a, k.b[entry] = m.b, k.c[entry] = m.c, k.d[entry] = m.d, k.e[entry] = m.e, k.f[entry] = m.f;
    }
    std::int32_t x = 400, y = 400;
    for (int step = 0; step < steps; ++step) {
        const std::uint8_t entry = rand_table[step];
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        const std::int32_t sx = wrapping(static_cast<std::uint32_t>(k.a[entry]) * ux + static_cast<std::uint32_t>(k.b[entry]) * uy);
        const std::int32_t sy = wrapping(static_cast<std::uint32_t>(k.c[entry]) * ux + static_cast<std::uint32_t>(k.d[entry]) * uy);
        x = wrapping(static_cast<std::uint32_t>(sx >> 12) + static_cast<std::uint32_t>(k.e[entry]));
        y = wrapping(static_cast<std::uint32_t>(sy >> 12) + static_cast<std::uint32_t>(k.f[entry]));
    }
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}

}  // namespace ifsdrift::bench
