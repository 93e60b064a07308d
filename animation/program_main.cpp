/*
 * Opens the display, allocates and fills the buffers and the table, then draws frames until a key
 * that is no command arrives. Each pass advances the phases, builds the maps from them, plots and
 * shows the frame, tells the observer, and handles at most one key. One generator feeds the
 * weights, the table, the phases and the locks, so the order of its draws decides the whole run
 * for a given seed.
 */
#include "animation/program_main.hpp"

#include <cstring>
#include <span>

#include "animation/maps.hpp"
#include "animation/plotter.hpp"
#include "animation/rand_table.hpp"
#include "display/display.hpp"

namespace ifsdrift {
namespace {

using table_span = std::span<std::uint8_t, rand_table_entries>;

// Weights are drawn for map 2 first, then map 1, then map 0.
void fill_with_random_weights(table_span table, rand15& random) {
    const auto w2 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    const auto w1 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    const auto w0 = static_cast<std::int16_t>(rand15_scaled(random, 100));
    fill_rand_table(table, w0, w1, w2, random);
}

void release_buffers(pc::machine& pc, const video_buffers& buffers) {
    for (std::uint8_t* buffer : buffers) pc.memory.release(buffer);
}

// The allocation failures end the program with a message and status 1. The
// screen goes back to text mode first, so that the message can be read.
int fail_start_up(pc::machine& pc, const video_buffers& buffers, const char* message) {
    release_buffers(pc, buffers);
    display_close(pc);
    pc.output.write(message);
    return 1;
}

struct weights {
    std::int16_t w0, w1, w2;
};

// The weight commands, or nothing for a key that is not one.
const weights* weight_command(std::uint8_t key) {
    // Static, so that the returned pointers outlive the call. T and Y give map 2 no weight: their
    // sums equal w0 + w1, which no draw reaches.
    static constexpr weights e{200, 100, 50}, q{100, 100, 100}, r{100, 10, 1}, t{100, 100, 0},
        w{100, 100, 50}, y{100, 50, 0};
    switch (key) {
    case 'E': case 'e': return &e;
    case 'Q': case 'q': return &q;
    case 'R': case 'r': return &r;
    case 'T': case 't': return &t;
    case 'W': case 'w': return &w;
    case 'Y': case 'y': return &y;
    default: return nullptr;
    }
}

}  // namespace

// Must accept the same keys as the branches of the frame loop in program_main.
bool is_command_key(std::uint8_t character) {
    return (character >= '0' && character <= '3') || character == 'N' || character == 'n' ||
           weight_command(character) != nullptr;
}

int program_main(pc::machine& pc, frame_observer* observer) {
    std::array<float, phase_count> phase{};
    std::array<float, phase_count> rate{};
    std::int8_t locked_maps = 0;
    bool running = false;

    display_open(pc);
    display_set_palette(pc);

    video_buffers buffers{};
    for (std::uint8_t*& buffer : buffers) buffer = pc.memory.allocate(pc::screen_plane_bytes);
    for (std::uint8_t* buffer : buffers) {
        if (buffer == nullptr) return fail_start_up(pc, buffers, video_buffer_message);
    }
    // Needed once only: plot_attractor expects zeroed buffers and leaves them zeroed for the next
    // frame.
    for (std::uint8_t* buffer : buffers) std::memset(buffer, 0, pc::screen_plane_bytes);

    rand15 random(static_cast<std::uint16_t>(pc.clock.seconds()));

    std::uint8_t* const table_memory = pc.memory.allocate(rand_table_entries);
    if (table_memory == nullptr) return fail_start_up(pc, buffers, rand_table_message);
    const table_span rand_table(table_memory, rand_table_entries);
    fill_with_random_weights(rand_table, random);

    for (int i = 0; i < phase_count; ++i) {
        // Phases start at 0 ... 6.382, about one full turn; rates run from -0.0074 to 0.0075 a
        // frame, so a phase may drift either way.
        const std::int32_t t = rand15_scaled(random, 6383);
        phase[i] = static_cast<float>(t / 1000.0);
        const std::int32_t u = rand15_scaled(random, 150);
        rate[i] = static_cast<float>((75 - u) / 10000.0);
    }
    locked_maps = static_cast<std::int8_t>(rand15_scaled(random, 4));
    running = true;

    while (running) {
        for (int i = 0; i < phase_count; ++i) phase[i] = phase[i] + rate[i];
        // A locked map scales x and y by the same sine. With 2 locked maps, phase[6] takes
        // phase[5] and phase[1] takes phase[0]. The copy overwrites the phase, so a map unlocked
        // later drifts on from the shared value at its own rate.
        for (int m = locked_maps - 1; m >= 0; --m) phase[5 * m + 1] = phase[5 * m];
        const std::array<affine_map, 3> maps = build_maps(phase);
        plot_attractor(pc, rand_table, buffers, maps[0], maps[1], maps[2]);
        if (observer != nullptr) observer->frame_shown(locked_maps, maps);

        // With no key waiting, the next frame starts at once, without a read.
        if (pc.console.input_status() == 0) continue;
        const std::uint8_t key = pc.console.direct_input();
        if (key >= '0' && key <= '3') {
            locked_maps = static_cast<std::int8_t>(key - '0');
        } else if (key == 'N' || key == 'n') {
            // New weights, table and locks; the phases and rates carry on, so the motion does not
            // jump.
            fill_with_random_weights(rand_table, random);
            locked_maps = static_cast<std::int8_t>(rand15_scaled(random, 4));
        } else if (const weights* w = weight_command(key)) {
            fill_rand_table(rand_table, w->w0, w->w1, w->w2, random);
        } else {
            running = false;
        }
    }

    display_close(pc);
    release_buffers(pc, buffers);
    return 0;
}

}  // namespace ifsdrift
