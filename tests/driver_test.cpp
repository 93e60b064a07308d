// The entry routine on the emulated PC: start-up, the keyboard commands, the
// ways out, and the console it polls.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "animation/rand_table.hpp"
#include "display/display.hpp"
#include "machine/keyboard.hpp"

using namespace ifsdrift;

namespace {

// What one frame was drawn with, copied when it is shown, because the machine goes on to change
// its table and mode and the tests compare frames after the run.
struct frame_record {
    int locked = 0;
    std::array<affine_map, 3> maps{};
    std::vector<std::uint8_t> table;  // rand_table as the frame used it
    std::uint8_t mode = 0;
};

// A keyboard that types a script and a recorder of every frame; stops the
// program with a break after max_frames.
class scripted_pc final : public pc::console_host, public frame_observer {
public:
    // The fixed clock makes a run repeatable, since the program's draws start from the time.
    // attach gives the console a reference back to this object, which must therefore outlive the
    // run.
    explicit scripted_pc(std::int64_t clock_seconds, int max_frames = 50) : max_frames_(max_frames) {
        machine->clock.fix(clock_seconds);
        machine->console.attach(this);
    }

    // frame is the number of frames shown when the keys arrive: keys typed at 1 come after the
    // first frame and show their effect in frames[1], the second. This overload replaces what was
    // scripted for that frame; the one below adds to it.
    void type(int frame, std::vector<pc::keystroke> keys) { script_[frame] = std::move(keys); }
    void type(int frame, char c) { script_[frame].push_back({static_cast<std::uint8_t>(c), 0}); }

    pc::run_result run() {
        return machine->run([this](pc::machine& pc) { return program_main(pc, this); });
    }

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override {
        frame_record record{locked_maps, maps, {}, machine->vga.current_mode()};
        for (const auto& block : machine->memory.held_blocks()) {
            // rand_table is recognised among the held blocks by its size alone, so the record
            // holds the table only as long as no other block has rand_table_entries bytes.
            if (block.size() == rand_table_entries) record.table.assign(block.begin(), block.end());
        }
        frames.push_back(std::move(record));
    }

    void console_poll() override {
        const int frame = static_cast<int>(frames.size());
        // Looked up by the count of frames, and the entry stays in script_: a second poll at the
        // same count would type the keys again.
        if (const auto it = script_.find(frame); it != script_.end()) {
            for (const pc::keystroke& key : it->second) machine->console.push_key(key);
        }
        // The break comes at the first poll after max_frames_ frames, so a run that no key ends
        // records exactly that many.
        if (frame >= max_frames_) machine->console.request_break();
    }

    std::unique_ptr<pc::machine> machine = std::make_unique<pc::machine>();
    std::vector<frame_record> frames;

private:
    int max_frames_;
    std::map<int, std::vector<pc::keystroke>> script_;
};

// The fraction of entries that name each map: 0, 0, 1, 2 gives 0.5, 0.25, 0.25. An entry above 2
// makes at() throw and fails the test.
std::array<double, 3> shares(const std::vector<std::uint8_t>& table) {
    std::array<double, 3> n{};
    for (std::uint8_t entry : table) n.at(entry) += 1.0 / static_cast<double>(table.size());
    return n;
}

}  // namespace

TEST(driver, digits_0_to_3_set_locked_maps_from_the_next_frame) {
    scripted_pc run(11);
    run.type(1, '0');
    run.type(2, '3');
    run.type(3, '1');
    run.type(4, '2');
    const auto result = run.run();
    // Ending by the break, after the default 50 frames, shows that none of the four digits ended
    // the program.
    ASSERT_TRUE(result.ended_by_break);
    ASSERT_GE(run.frames.size(), 5u);
    EXPECT_EQ(run.frames[1].locked, 0);
    EXPECT_EQ(run.frames[2].locked, 3);
    EXPECT_EQ(run.frames[3].locked, 1);
    EXPECT_EQ(run.frames[4].locked, 2);
    // A locked map scales uniformly: its y-scale follows its x-scale, so
    // a == d and b == -c.
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(run.frames[2].maps[m].a, run.frames[2].maps[m].d);
        EXPECT_EQ(run.frames[2].maps[m].b, -run.frames[2].maps[m].c);
    }
}

TEST(driver, weight_keys_refill_the_table_in_their_proportions) {
    struct row { char key; std::array<double, 3> share; };
    const row rows[] = {
        {'E', {200 / 350.0, 100 / 350.0, 50 / 350.0}}, {'e', {200 / 350.0, 100 / 350.0, 50 / 350.0}},
        {'Q', {1 / 3.0, 1 / 3.0, 1 / 3.0}},            {'q', {1 / 3.0, 1 / 3.0, 1 / 3.0}},
        {'R', {100 / 111.0, 10 / 111.0, 1 / 111.0}},   {'r', {100 / 111.0, 10 / 111.0, 1 / 111.0}},
        {'T', {0.5, 0.5, 0}},                          {'t', {0.5, 0.5, 0}},
        {'W', {0.4, 0.4, 0.2}},                        {'w', {0.4, 0.4, 0.2}},
        {'Y', {2 / 3.0, 1 / 3.0, 0}},                  {'y', {2 / 3.0, 1 / 3.0, 0}},
    };
    for (const row& r : rows) {
        // Four frames are enough: frames[0] comes before any key, frames[1] after the first press
        // and frames[2] after the second.
        scripted_pc run(1234, 4);
        run.type(1, r.key);
        run.type(2, r.key);
        run.run();
        ASSERT_EQ(run.frames.size(), 4u) << r.key;
        const auto got = shares(run.frames[1].table);
        // The table is filled by random draws, so a share only comes near its weight. For E, 200 /
        // 350 = 0.571 may come out anywhere from 0.556 to 0.586.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], r.share[k], 0.015) << r.key << " map " << k;
        // No tolerance for a weight of 0: a single entry for that map would be wrong.
        if (r.share[2] == 0) {
            EXPECT_EQ(got[2], 0) << r.key;
        }
        EXPECT_NE(run.frames[1].table, run.frames[2].table) << r.key << ": the same weights again draw a new table";
        EXPECT_EQ(run.frames[1].locked, run.frames[0].locked) << r.key << " leaves locked_maps";
    }
}

TEST(driver, n_draws_new_weights_and_a_new_locked_count) {
    // Over many seeds N changes the table every time and gives every locked count.
    std::array<int, 4> locked_seen{};
    // The largest clock value is 1637 * 39 = 63843. Below 65536 all forty differ, while times
    // 65536 seconds apart would start alike.
    for (int i = 0; i < 40; ++i) {
        scripted_pc run(1637 * i, 3);  // nearby seeds give correlated draws this far into the sequence
        run.type(1, i % 2 ? 'N' : 'n');
        run.run();
        ASSERT_EQ(run.frames.size(), 3u);
        EXPECT_NE(run.frames[0].table, run.frames[1].table);
        // at() throws on a count outside 0 to 3, so this also checks the range.
        ++locked_seen.at(run.frames[1].locked);
    }
    for (int count : locked_seen) EXPECT_GT(count, 0);
}

TEST(driver, phases_are_never_touched_by_commands) {
    // The same seed with and without weight commands draws the same maps.
    scripted_pc plain(77, 6), commanded(77, 6);
    commanded.type(1, 'E');
    commanded.type(2, 'q');
    commanded.type(3, 'n');
    plain.run();
    commanded.run();
    ASSERT_EQ(plain.frames.size(), commanded.frames.size());
    for (std::size_t i = 0; i < plain.frames.size(); ++i) {
        // n draws a new locked count, and a locked map is scaled differently. Maps can be compared
        // only between frames whose counts agree.
        if (plain.frames[i].locked == commanded.frames[i].locked) {
            EXPECT_EQ(plain.frames[i].maps, commanded.frames[i].maps) << "frame " << i + 1;
        }
    }
}

TEST(driver, keys_are_taken_one_a_frame_in_the_order_typed) {
    scripted_pc run(5);
    // All four wait in the buffer before the second frame. If the program emptied the buffer at
    // once, frames[1] would already show the last key, 0.
    run.type(1, {{'1', 0}, {'2', 0}, {'3', 0}, {'0', 0}});
    run.run();
    ASSERT_GE(run.frames.size(), 6u);
    EXPECT_EQ(run.frames[1].locked, 1);
    EXPECT_EQ(run.frames[2].locked, 2);
    EXPECT_EQ(run.frames[3].locked, 3);
    EXPECT_EQ(run.frames[4].locked, 0);
}

TEST(driver, other_keys_end_the_program_and_restore_text_mode) {
    // Digits beyond 3, letters that are no command, and keys with character 0, which have only a
    // scan code.
    const std::vector<pc::keystroke> quits = {
        {'4', 0}, {'9', 0}, {' ', pc::scan_code(pc::key::space)}, {27, pc::scan_code(pc::key::escape)}, {'x', 0}, {'A', 0}, {'z', 0},
        {13, pc::scan_code(pc::key::enter)}, {0, pc::scan_code(pc::function_key(2))}, {0, pc::scan_code(pc::key::up)},
    };
    for (const pc::keystroke key : quits) {
        scripted_pc run(3);
        run.type(2, {key});
        const auto result = run.run();
        // int{} prints the number; as a std::uint8_t it would print as a character, invisible for
        // 27 or 0.
        EXPECT_FALSE(result.ended_by_break) << int{key.character};
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(run.frames.size(), 2u) << int{key.character};
        EXPECT_EQ(run.machine->vga.current_mode(), pc::mode_text_80x25);
        // The mode noted during the last frame is still graphics, so the text mode found above was
        // set on the way out.
        EXPECT_EQ(run.frames.back().mode, pc::mode_planar_640x480);
        EXPECT_TRUE(run.machine->output.text().empty());
    }
}

TEST(driver, ctrl_c_is_a_break_that_dos_acts_on) {
    scripted_pc run(3);
    run.type(2, {{pc::ctrl_c, 0x2E}});
    const auto result = run.run();
    EXPECT_TRUE(result.ended_by_break);
    EXPECT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.machine->memory.blocks_held(), 0u) << "DOS frees the program's memory";
}

TEST(driver, same_second_or_65536_seconds_apart_start_alike) {
    // 1000 + 65536 has the same low 16 bits as 1000, and only those count for the start. 1001
    // differs in them and must give other maps.
    scripted_pc a(1000, 3), b(1000 + 65536, 3), c(1001, 3);
    a.run();
    b.run();
    c.run();
    for (std::size_t i = 0; i < a.frames.size(); ++i) EXPECT_EQ(a.frames[i].maps, b.frames[i].maps);
    EXPECT_NE(a.frames[0].maps, c.frames[0].maps);
}

TEST(driver, allocation_failures_report_and_leave_text_mode) {
    struct row { int failing; const char* message; };
    const row rows[] = {
        {0, "Could not allocate video buffer."},
        {1, "Could not allocate video buffer."},
        {2, "Could not allocate video buffer."},
        {3, "Could not allocate rand_table."},
    };
    for (const row& r : rows) {
        auto machine = std::make_unique<pc::machine>();
        machine->memory.fail_allocation(r.failing);
        // Called directly and not through machine->run, so no end of run frees anything:
        // blocks_held counts what program_main itself gave back.
        const int status = program_main(*machine);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(machine->output.text(), r.message) << "exactly the message, with no line end";
        EXPECT_EQ(machine->vga.current_mode(), pc::mode_text_80x25) << "allocation " << r.failing;
        EXPECT_EQ(machine->memory.blocks_held(), 0u) << "allocation " << r.failing << ": what was allocated is released";
    }
}

TEST(driver, shutdown_releases_the_video_buffers) {
    scripted_pc run(9);
    run.type(1, 'x');
    // A value that cannot pass, in case the lambda never gets as far as setting it.
    std::size_t held_at_end = 99;
    const auto result = run.machine->run([&](pc::machine& pc) {
        const int status = program_main(pc, &run);
        // Counted inside the run, after program_main has returned and before the end of the run
        // frees what is left.
        held_at_end = pc.memory.blocks_held();
        return status;
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(held_at_end, 1u) << "only rand_table is left for DOS to free";
}

// The PC BIOS holds the same number: its ring of 16 slots keeps one free to tell full from empty.
TEST(dos_console, type_ahead_holds_15_keys_and_drops_the_rest) {
    pc::dos_console console;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(console.push_key(static_cast<std::uint8_t>('a' + i)));
    EXPECT_FALSE(console.push_key('z'));
    EXPECT_EQ(console.input_status(), 0xFF);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(console.direct_input(), 'a' + i);
    EXPECT_EQ(console.input_status(), 0x00);
}

TEST(dos_console, a_key_without_a_character_reads_as_0_then_its_scan_code) {
    pc::dos_console console;
    console.push_key(0, pc::scan_code(pc::function_key(12)));
    console.push_key('q');
    EXPECT_EQ(console.direct_input(), 0);
    // The scan code waits as the second half of the key and must be read before q, or the two
    // halves would be taken for separate keys.
    EXPECT_EQ(console.input_status(), 0xFF);
    EXPECT_EQ(console.direct_input(), pc::scan_code(pc::key::f12));
    EXPECT_EQ(console.direct_input(), 'q');
}

TEST(dos_console, a_break_request_ends_the_program_at_the_status_poll) {
    pc::dos_console console;
    console.push_key('1');
    console.request_break();
    EXPECT_THROW(console.input_status(), pc::program_terminated);
    // The break throws away the waiting 1 and clears its own request, so a later poll neither
    // finds the key nor ends a program a second time.
    EXPECT_EQ(console.keys_waiting(), 0);
    EXPECT_FALSE(console.break_requested());
}
