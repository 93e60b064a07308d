// When the terminal host runs and draws frames: a schedule, no clock read.
#include <gtest/gtest.h>

#include "hosts/terminal/pacing.hpp"

namespace ifsdrift::terminal {
namespace {

using namespace std::chrono_literals;
using clock = frame_pacer::clock;

const clock::time_point start = clock::time_point{} + 1000s;

TEST(pacing, frames_are_due_one_period_apart) {
    frame_pacer pacer(25);
    EXPECT_EQ(pacer.next_due(start), start);  // the first frame at once
    EXPECT_EQ(pacer.next_due(start + 3ms), start + 40ms);
    // Late by less than a frame: the schedule holds, the next comes sooner.
    EXPECT_EQ(pacer.next_due(start + 70ms), start + 80ms);
    EXPECT_EQ(pacer.next_due(start + 95ms), start + 120ms);
}

TEST(pacing, falling_far_behind_starts_again_from_now) {
    frame_pacer pacer(25);
    pacer.next_due(start);
    EXPECT_EQ(pacer.next_due(start + 500ms), start + 500ms);  // no burst of frames to catch up
    EXPECT_EQ(pacer.next_due(start + 501ms), start + 540ms);
    pacer.restart();
    EXPECT_EQ(pacer.next_due(start + 600ms), start + 600ms);
}

TEST(pacing, paced_frames_are_all_drawn) {
    frame_pacer pacer(30);
    EXPECT_TRUE(pacer.paced());
    pacer.drawn(start);
    EXPECT_TRUE(pacer.draw_due(start + 1ms));
}

TEST(pacing, unpaced_runs_at_once_and_draws_at_most_thirty_a_second) {
    frame_pacer pacer(0);
    EXPECT_FALSE(pacer.paced());
    EXPECT_EQ(pacer.next_due(start), start);
    EXPECT_EQ(pacer.next_due(start + 1ms), start + 1ms);
    EXPECT_TRUE(pacer.draw_due(start));
    pacer.drawn(start);
    EXPECT_FALSE(pacer.draw_due(start + 1ms));
    EXPECT_FALSE(pacer.draw_due(start + 33ms));
    EXPECT_TRUE(pacer.draw_due(start + 34ms));
}

}  // namespace
}  // namespace ifsdrift::terminal
