// The figures that --stats prints.
#include <gtest/gtest.h>

#include "hosts/common/frame_stats.hpp"

using ifsdrift::host::frame_stats;

// A hundred intervals come from 101 shown frames. Sorted, the first 97 are 16.667 ms, the 98th and
// 99th are 17.167 ms and the last is 40 ms, so the 99th percentile stops just short of the stall.
// The half-millisecond ones count as within 1 ms, which makes the share 99 of 100.
TEST(frame_stats, intervals_and_the_share_within_a_millisecond_of_the_period) {
    frame_stats stats;
    auto t = frame_stats::clock::time_point{};
    // The cast truncates to the clock's whole ticks, so the interval figures are compared with a
    // tolerance.
    const auto ms = [](double v) { return std::chrono::duration_cast<frame_stats::clock::duration>(std::chrono::duration<double, std::milli>(v)); };
    // 100 intervals: 97 on time, 2 half a millisecond late, 1 stalled.
    stats.shown_at(t);
    for (int i = 0; i < 100; ++i) {
        t += ms(i < 97 ? 16.667 : i < 99 ? 17.167 : 40.0);
        stats.shown_at(t);
    }
    EXPECT_EQ(stats.shown(), 101u);
    EXPECT_NEAR(stats.median_ms(), 16.667, 0.01);
    EXPECT_NEAR(stats.percentile_ms(99), 17.167, 0.01);
    EXPECT_NEAR(stats.max_ms(), 40.0, 0.01);
    EXPECT_DOUBLE_EQ(stats.share_within(16.667, 1), 0.99);
    const std::string report = stats.report(100, 16.667);
    EXPECT_NE(report.find("frames drawn: 100, shown: 101"), std::string::npos) << report;
    EXPECT_NE(report.find("within 1 ms of the 16.667 ms period: 99.0 %"), std::string::npos) << report;
    EXPECT_EQ(stats.report(100).find("within"), std::string::npos) << "an unpaced run has no period";
}

// No frame and a single frame both leave no interval to measure, and the figures must then be 0.
TEST(frame_stats, fewer_than_two_frames_give_zero_figures) {
    frame_stats stats;
    EXPECT_EQ(stats.median_ms(), 0);
    stats.shown_at(frame_stats::clock::now());
    EXPECT_EQ(stats.percentile_ms(99), 0);
    EXPECT_EQ(stats.max_ms(), 0);
}

TEST(frame_stats, paused_time_is_left_out_of_the_intervals_and_told_apart) {
    frame_stats stats;
    const auto ms = [](double v) { return std::chrono::duration_cast<frame_stats::clock::duration>(std::chrono::duration<double, std::milli>(v)); };
    auto t = frame_stats::clock::time_point{};
    EXPECT_EQ(stats.report(0).find("paused"), std::string::npos) << "no pause, no clause";
    stats.paused_for(ms(500));  // before the first frame: no interval to take it from
    t += ms(500);
    stats.shown_at(t);
    t += ms(16);
    stats.shown_at(t);
    // Two pauses between one frame and the next: the interval is 20 ms of frames.
    stats.paused_for(ms(34000));
    // Pauses add up until the next frame: 35020 - 34000 - 1000 leaves 20 ms.
    stats.paused_for(ms(1000));
    t += ms(35020);
    stats.shown_at(t);
    t += ms(18);
    stats.shown_at(t);
    stats.paused_for(ms(250));  // the run ended paused
    EXPECT_NEAR(stats.max_ms(), 20, 0.01);
    EXPECT_NEAR(stats.median_ms(), 18, 0.01);
    EXPECT_NEAR(stats.paused_ms(), 35750, 0.01);
    // The intervals are 16, 20 and 18 ms; only 16 lies within 1 ms of 16.667, hence 33.3 %. The
    // paused total is 500 + 34000 + 1000 + 250, with the pauses before the first frame and after
    // the last included.
    const std::string report = stats.report(4, 16.667);
    EXPECT_NE(report.find("max 20.000 ms, within 1 ms of the 16.667 ms period: 33.3 %, paused 35750.000 ms\n"),
              std::string::npos)
        << report;
}
