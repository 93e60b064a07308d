// The recorder's pool runs a list of sinks: each sink gets the frames it
// took, its writes in frame order with what its own encoding left (a sink
// with nothing to write, only its encoding), each frame's encoding with the
// frame that sink took before; a failure stops the pictures, and lines of
// drawn frames still go out after a stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "hosts/render/frame_pipeline.hpp"
#include "machine/machine.hpp"

namespace {

namespace pc = ifsdrift::pc;
namespace host = ifsdrift::host;
using ifsdrift::render::frame_pipeline;

// Takes one frame in every `every`; encoding, after a random pause that
// mixes the order the frames finish in, leaves the frame's number and the
// previous one's, and the top left pixel's index; write checks that against
// the frame it gets.
class probe_sink : public host::frame_sink {
public:
    explicit probe_sink(int every, bool after_stop = false, std::int64_t failing = -1, bool writes = true)
        : every_(every), after_stop_(after_stop), failing_(failing), writes_(writes) {}

    bool takes(const host::frame_facts& frame) override { return frame.frame % every_ == 0; }
    std::size_t encoded_bytes() const override { return 3 * sizeof(std::int64_t); }
    std::string encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy* previous,
                       std::vector<std::uint8_t>& encoded) override {
        {
            std::lock_guard lock(mutex_);
            std::this_thread::sleep_for(std::chrono::microseconds(random_() % 300));
            ++encodes_;
        }
        if (frame.frame == failing_) return "frame " + std::to_string(frame.frame) + " failed";
        const std::int64_t values[3] = {frame.frame, previous != nullptr ? previous->frame : 0, indices[0]};
        encoded.resize(sizeof values);
        std::memcpy(encoded.data(), values, sizeof values);
        return {};
    }
    std::string write(const host::frame_copy& frame, std::vector<std::uint8_t>& encoded) override {
        EXPECT_TRUE(writes_) << "a sink with nothing to write is not asked to";
        std::int64_t values[3];
        std::memcpy(values, encoded.data(), sizeof values);
        EXPECT_EQ(values[0], frame.frame);
        EXPECT_EQ(values[1], written_.empty() ? 0 : written_.back()) << "the frame it took before";
        std::int64_t corner = 0;  // the top left pixel's index, from the planes
        for (int p = 0; p < pc::plane_count; ++p) corner |= (frame.planes[p * pc::screen_plane_bytes] >> 7) << p;
        EXPECT_EQ(values[2], corner) << "the indices are the frame's own";
        written_.push_back(frame.frame);
        return {};
    }
    bool writes() const override { return writes_; }
    bool writes_after_a_stop() const override { return after_stop_; }
    std::string finish(bool, std::int64_t) override { return {}; }

    std::vector<std::int64_t> written_;
    int encodes_ = 0;

private:
    int every_;
    bool after_stop_;
    std::int64_t failing_;
    bool writes_;
    std::mutex mutex_;
    std::minstd_rand random_{5};
};

std::vector<std::int64_t> multiples(int every, std::int64_t up_to) {
    std::vector<std::int64_t> frames;
    for (std::int64_t f = every; f <= up_to; f += every) frames.push_back(f);
    return frames;
}

// Offers frames 1 ... count, each with its own top left pixel.
void offer_frames(frame_pipeline& pipeline, pc::machine& pc, std::int64_t count) {
    for (std::int64_t frame = 1; frame <= count; ++frame) {
        pc.vga.write8(0, frame % 2 ? 0x80 : 0x00);
        host::frame_facts facts;
        facts.frame = frame;
        pipeline.offer(pc.vga, facts);
    }
}

TEST(frame_pipeline, each_sink_writes_the_frames_it_took_in_order_after_its_own_encoding) {
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        pc::machine pc;
        pc.vga.set_mode(pc::mode_planar_640x480);
        probe_sink every(1), third(3), none(1000), files(2, false, -1, false);
        {
            frame_pipeline pipeline({&every, &third, &none, &files}, {jobs, false});
            offer_frames(pipeline, pc, 100);
            pipeline.finish();
            EXPECT_EQ(pipeline.error(), "");
        }
        EXPECT_EQ(every.written_, multiples(1, 100));
        EXPECT_EQ(third.written_, multiples(3, 100));
        EXPECT_TRUE(none.written_.empty());
        EXPECT_EQ(files.encodes_, 50);
    }
}

TEST(frame_pipeline, a_failure_drops_the_pictures_but_not_the_lines_of_drawn_frames) {
    pc::machine pc;
    pc.vga.set_mode(pc::mode_planar_640x480);
    probe_sink failing(1, false, 5), lines(1, true);
    frame_pipeline pipeline({&failing, &lines}, {3, false});
    offer_frames(pipeline, pc, 60);
    pipeline.finish();
    EXPECT_EQ(pipeline.error(), "frame 5 failed");
    EXPECT_LT(failing.written_.size(), 60u);
    EXPECT_EQ(lines.written_, multiples(1, 60));
}

TEST(frame_pipeline, a_cancel_still_writes_what_goes_out_after_a_stop) {
    pc::machine pc;
    pc.vga.set_mode(pc::mode_planar_640x480);
    probe_sink pictures(1), lines(1, true);
    frame_pipeline pipeline({&pictures, &lines}, {2, false});
    offer_frames(pipeline, pc, 40);
    pipeline.cancel();
    EXPECT_EQ(pipeline.error(), "");
    EXPECT_EQ(lines.written_, multiples(1, 40));
    // The pictures written are a beginning of the frames, none missing.
    EXPECT_EQ(pictures.written_, multiples(1, static_cast<std::int64_t>(pictures.written_.size())));
}

}  // namespace
