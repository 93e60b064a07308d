// After how many frames single precision stops the phases: each frame adds a
// phase's rate to it in float, and once the rate is below half the spacing of
// floats around the phase the sum rounds back to the phase. Simulates that
// addition exactly for every rate and every start phase the program can draw.
//
//   c++ -std=c++20 -O2 -ffp-contract=off -o phase_freeze tools/phase_freeze.cpp
//   ./phase_freeze            the table of docs/fidelity.md
//   ./phase_freeze SEED...    the fifteen phases of these seeds
//
// Inside one binade (floats of one exponent) the rounded step is the same for
// every phase unless the rate falls exactly halfway between two multiples of
// the spacing, so the simulation jumps across a binade in one go and adds one
// frame at a time only near its edges and in binades with such ties. The jump
// gives exactly the frames the one-at-a-time addition gives (checked below
// against it for the rates whose phases freeze soonest).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int start_phases = 6383;  // t = 0 ... 6382, phase = t / 1000
constexpr int rate_draws = 150;     // u = 0 ... 149, rate = (75 - u) / 10000

float start_phase(int t) { return static_cast<float>(t / 1000.0); }
float rate_of(int u) { return static_cast<float>((75 - u) / 10000.0); }

struct frozen {
    std::int64_t frame;  // the last frame on which the phase still changes (frame 1 is the first addition)
    float phase;         // where it stays from then on
};

frozen freeze(float phase, float rate) {
    std::int64_t frame = 0;
    float p = phase;
    while (true) {
        const float next = p + rate;
        if (next == p) return {frame, p};
        ++frame;
        const double step = static_cast<double>(next) - static_cast<double>(p);  // exact in double
        const double magnitude = std::fabs(static_cast<double>(next));
        int exponent = 0;
        std::frexp(magnitude, &exponent);  // magnitude in [2^(exponent-1), 2^exponent)
        const double low = std::ldexp(1.0, exponent - 1);
        const double high = std::ldexp(1.0, exponent);
        const double spacing = std::ldexp(1.0, exponent - 24);
        int exponent_before = 0;
        std::frexp(std::fabs(static_cast<double>(p)), &exponent_before);
        const bool same_binade = (next > 0) == (p > 0) && p != 0 && exponent_before == exponent;
        const double off = std::fabs(static_cast<double>(rate) - step);
        if (!same_binade || magnitude < std::numeric_limits<float>::min() || !(off < spacing / 2)) {
            p = next;  // near zero, at a binade edge, or a tie: one frame at a time
            continue;
        }
        const bool outward = (step > 0) == (next > 0);
        const double room = outward ? high - magnitude : magnitude - low;
        // Further frames that keep the phase strictly inside this binade.
        const auto more = static_cast<std::int64_t>(std::ceil(room / std::fabs(step))) - 1;
        if (more <= 0) {
            p = next;
            continue;
        }
        frame += more;
        p = static_cast<float>(static_cast<double>(next) + static_cast<double>(more) * step);
    }
}

std::int64_t last_moving_frame_one_at_a_time(float phase, float rate) {
    std::int64_t frame = 0;
    for (float p = phase;; ++frame) {
        const float next = p + rate;
        if (next == p) return frame;
        p = next;
    }
}

std::int64_t last_moving_frame(float phase, float rate) { return freeze(phase, rate).frame; }

struct range {
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = 0;
    float lowest = std::numeric_limits<float>::max(), highest = 0;  // |phase| where it stops
};

range over_start_phases(int u) {
    range r;
    for (int t = 0; t < start_phases; ++t) {
        const frozen f = freeze(start_phase(t), rate_of(u));
        if (f.frame < r.first) r.first = f.frame;
        if (f.frame > r.last) r.last = f.frame;
        if (std::fabs(f.phase) < r.lowest) r.lowest = std::fabs(f.phase);
        if (std::fabs(f.phase) > r.highest) r.highest = std::fabs(f.phase);
    }
    return r;
}

// The same checks on a few rates and start phases, one frame at a time.
bool jumps_match() {
    for (const int u : {0, 149, 1, 148, 74, 76, 70, 80}) {
        for (const int t : {0, 1, 3141, 6382}) {
            if (last_moving_frame(start_phase(t), rate_of(u)) != last_moving_frame_one_at_a_time(start_phase(t), rate_of(u))) {
                std::printf("mismatch at u = %d, t = %d\n", u, t);
                return false;
            }
        }
    }
    return true;
}

// The program's generator and start-up draws, for the phases of one seed.
struct rand15 {
    std::uint32_t state;
    std::int32_t scaled(std::int32_t n) {
        state = state * 22695477u + 1u;
        return static_cast<std::int32_t>((state >> 16) & 0x7FFF) * n / 32768;
    }
};

void show_seed(unsigned seed) {
    rand15 random{seed & 0xFFFF};
    for (int i = 0; i < 3 + 36000; ++i) random.scaled(100);  // three weights, then the table
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
    int still = 0;
    std::printf("seed %u:", seed);
    for (int i = 0; i < 15; ++i) {
        const int t = random.scaled(6383);
        const int u = random.scaled(150);
        if (u == 75) {
            ++still;
            std::printf(" -");
            continue;
        }
        const std::int64_t frames = last_moving_frame(start_phase(t), rate_of(u));
        std::printf(" %lld", static_cast<long long>(frames));
        if (frames < first) first = frames;
        if (frames > last) last = frames;
    }
    std::printf("\n  first phase stops after frame %lld, the last after frame %lld (%d never move)\n",
                static_cast<long long>(first), static_cast<long long>(last), still);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) show_seed(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
        return 0;
    }
    if (!jumps_match()) return 1;
    std::printf("| rate | float value | last frame that moves (over start phases 0 ... 6.382) | stops at abs(phase) |\n");
    std::printf("|---|---|---|---|\n");
    range all;
    for (int u = 0; u < rate_draws; ++u) {
        if (u == 75) continue;
        const range r = over_start_phases(u);
        if (r.first < all.first) all.first = r.first;
        if (r.last > all.last) all.last = r.last;
        std::printf("| %+.4f | %.9g | %lld ... %lld | %.1f ... %.1f |\n", (75 - u) / 10000.0,
                    static_cast<double>(rate_of(u)), static_cast<long long>(r.first), static_cast<long long>(r.last),
                    static_cast<double>(r.lowest), static_cast<double>(r.highest));
    }
    std::printf("\nany phase: stops after frame %lld at the soonest, %lld at the latest\n",
                static_cast<long long>(all.first), static_cast<long long>(all.last));
    return 0;
}
