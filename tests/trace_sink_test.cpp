// The trace's lines through the recorder's pool: every line comes out, in
// frame order, with the screen as it was when the frame was offered; a failed
// write is reported, not lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hosts/common/formats/screen_crc.hpp"
#include "hosts/render/frame_pipeline.hpp"
#include "hosts/render/trace_sink.hpp"
#include "machine/machine.hpp"

namespace {

using ifsdrift::render::frame_pipeline;
using ifsdrift::render::trace_sink;

std::string file_text(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(trace_sink, lines_come_out_in_order_with_the_screen_they_were_offered_with) {
    ifsdrift::pc::machine pc;
    pc.vga.set_mode(ifsdrift::pc::mode_planar_640x480);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::string expected;
    {
        trace_sink trace(out);
        frame_pipeline pipeline({&trace}, {3, false});
        const std::array<ifsdrift::affine_map, 3> maps{{{1, -2, 3, -4, 5, -6}, {}, {7, 8, 9, 10, 11, 12}}};
        // More frames than the pool holds, each with a screen of its own that
        // is changed again as soon as the frame is offered.
        for (int frame = 1; frame <= 40; ++frame) {
            pc.vga.write8(frame * 97, static_cast<std::uint8_t>(frame * 37));
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", ifsdrift::formats::screen_crc32(pc.vga));
            expected += "{\"frame\":" + std::to_string(frame) + ",\"locked\":" + std::to_string(frame % 3) +
                        ",\"maps\":[[1,-2,3,-4,5,-6],[0,0,0,0,0,0],[7,8,9,10,11,12]],\"crc32\":\"" + crc + "\"}\n";
            ifsdrift::host::frame_facts copy;
            copy.frame = frame;
            copy.locked_maps = frame % 3;
            copy.maps = maps;
            pipeline.offer(pc.vga, copy);
            pc.vga.write8(frame * 97, 0xFF);  // after the frame is offered: not in its line
        }
        pipeline.finish();
        EXPECT_EQ(pipeline.error(), "");
        EXPECT_FALSE(trace.reader_gone());
    }
    EXPECT_EQ(file_text(out), expected);
    std::fclose(out);
}

TEST(trace_sink, a_failed_write_is_reported_and_is_not_a_reader_gone) {
    ifsdrift::pc::machine pc;
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);  // every line a write of its own
    trace_sink trace(full);
    frame_pipeline pipeline({&trace}, {2, false});
    for (int frame = 1; frame <= 10; ++frame) {
        ifsdrift::host::frame_facts copy;
        copy.frame = frame;
        pipeline.offer(pc.vga, copy);
    }
    pipeline.finish();
    EXPECT_EQ(pipeline.error(), "cannot write the trace: No space left on device");
    EXPECT_FALSE(trace.reader_gone());
    std::fclose(full);
}

}  // namespace
