// The trace's worker thread: every queued line comes out, in frame order,
// with the screen as it was when the line was queued; a failed write is
// reported at the next line, not lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "hosts/common/recording/screen_crc.hpp"
#include "hosts/render/trace_writer.hpp"
#include "machine/machine.hpp"

namespace {

using ifsdrift::render::trace_writer;

std::string file_text(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(trace_writer, lines_come_out_in_order_with_the_screen_they_were_queued_with) {
    ifsdrift::pc::machine pc;
    pc.vga.set_mode(ifsdrift::pc::mode_planar_640x480);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::string expected;
    {
        trace_writer writer(out);
        const std::array<ifsdrift::affine_map, 3> maps{};
        // More frames than the ring holds, each with a screen of its own that
        // is changed again as soon as the line is queued.
        for (int frame = 1; frame <= 40; ++frame) {
            pc.vga.write8(frame * 97, static_cast<std::uint8_t>(frame * 37));
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x",
                          ifsdrift::recording::screen_crc32(pc.vga));
            expected += "{\"frame\":" + std::to_string(frame) + ",\"locked\":" + std::to_string(frame % 3) +
                        ",\"maps\":[[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]],\"crc32\":\"" + crc + "\"}\n";
            ASSERT_TRUE(writer.write(frame, frame % 3, maps, pc.vga));
            pc.vga.write8(frame * 97, 0xFF);  // after the line is queued: not in it
        }
        EXPECT_TRUE(writer.finish());
    }
    EXPECT_EQ(file_text(out), expected);
    std::fclose(out);
}

TEST(trace_writer, a_failed_write_is_reported_at_a_later_line_and_at_the_finish) {
    ifsdrift::pc::machine pc;
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);  // every line a write of its own
    trace_writer writer(full);
    const std::array<ifsdrift::affine_map, 3> maps{};
    int frame = 1;
    while (frame <= 1000 && writer.write(frame, 0, maps, pc.vga)) ++frame;
    EXPECT_LE(frame, 1000) << "the failure never came back to the program";
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
}

}  // namespace
