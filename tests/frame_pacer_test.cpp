// When a host shows frames: a schedule, no clock read.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "hosts/common/frame_pacer.hpp"

namespace ifsdrift::host {
namespace {

using namespace std::chrono_literals;
using clock = frame_pacer::clock;

const clock::time_point start = clock::time_point{} + 1000s;

TEST(frame_pacer, shows_frames_one_period_apart_and_never_bursts_after_a_stall) {
    frame_pacer pacer(50, 60);
    EXPECT_EQ(pacer.period(), 20ms);
    EXPECT_EQ(pacer.due(start), start) << "the first frame at once";
    pacer.book(start);
    // Ready early or a little late: the next frame keeps to the period.
    EXPECT_EQ(pacer.due(start + 5ms), start + 20ms);
    EXPECT_EQ(pacer.due(start + 30ms), start + 20ms);
    pacer.book(start + 20ms);
    // More than a period late: start again from now rather than catch up.
    EXPECT_EQ(pacer.due(start + 100ms), start + 100ms);
    pacer.restart();
    EXPECT_EQ(pacer.due(start + 21ms), start + 21ms);
}

TEST(frame_pacer, frames_taken_are_due_one_period_apart) {
    frame_pacer pacer(25, 30);
    EXPECT_EQ(pacer.take_frame(start), start);  // the first frame at once
    EXPECT_EQ(pacer.take_frame(start + 3ms), start + 40ms);
    // Late by less than a frame: the schedule holds, the next comes sooner.
    EXPECT_EQ(pacer.take_frame(start + 70ms), start + 80ms);
    EXPECT_EQ(pacer.take_frame(start + 95ms), start + 120ms);
}

TEST(frame_pacer, falling_far_behind_starts_again_from_now) {
    frame_pacer pacer(25, 30);
    pacer.take_frame(start);
    EXPECT_EQ(pacer.take_frame(start + 500ms), start + 500ms);  // no burst of frames to catch up
    EXPECT_EQ(pacer.take_frame(start + 501ms), start + 540ms);
    pacer.restart();
    EXPECT_EQ(pacer.take_frame(start + 600ms), start + 600ms);
}

TEST(frame_pacer, paced_frames_are_all_shown) {
    frame_pacer pacer(30, 60);
    EXPECT_TRUE(pacer.paced());
    EXPECT_EQ(pacer.fps(), 30);
    ASSERT_TRUE(pacer.take_frame(start));
    EXPECT_TRUE(pacer.take_frame(start + 1ms)) << "due later, but shown";
}

TEST(frame_pacer, unpaced_never_waits_and_shows_at_most_its_showing_rate) {
    frame_pacer pacer(0, 30);
    EXPECT_FALSE(pacer.paced());
    EXPECT_EQ(pacer.fps(), 0);
    EXPECT_EQ(pacer.take_frame(start), start);
    EXPECT_FALSE(pacer.take_frame(start + 1ms));
    EXPECT_FALSE(pacer.take_frame(start + 33ms));
    const std::optional<clock::time_point> shown = pacer.take_frame(start + 34ms);
    ASSERT_TRUE(shown);
    EXPECT_LE(*shown, start + 34ms) << "an unpaced frame is never due later than now";
    // A stall: the next frame at once, and the one after a period later.
    EXPECT_EQ(pacer.take_frame(start + 500ms), start + 500ms);
    EXPECT_FALSE(pacer.take_frame(start + 520ms));
}

TEST(frame_pacer, shows_a_paced_frame_drawn_first_then_presented) {
    frame_pacer pacer(1000, 60);
    std::string order;
    EXPECT_TRUE(pacer.show([&] { order += "draw,"; }, [&] { order += "present"; }));
    EXPECT_EQ(order, "draw,present");
}

TEST(frame_pacer, an_unpaced_frame_before_its_time_is_not_shown) {
    frame_pacer pacer(0, 1);  // one a second
    int presented = 0;
    EXPECT_TRUE(pacer.show([] {}, [&] { ++presented; }));
    EXPECT_FALSE(pacer.show([] {}, [&] { ++presented; })) << "within the second";
    EXPECT_EQ(presented, 1);
}

}  // namespace
}  // namespace ifsdrift::host
