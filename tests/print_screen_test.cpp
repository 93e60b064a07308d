// Print Screen's pictures: each press a file of its own, never over an
// earlier one, this run's or another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/print_screen.hpp"
#include "render_process.hpp"

namespace {

using namespace ifsdrift;

// One press at the frame: the screen taken, encoded and written, as the session does.
std::string press(host::print_screen& capture, std::int64_t frame_number, std::uint8_t colour) {
    std::vector<std::uint8_t> indices(pc::screen_pixels, colour);
    host::frame_copy frame;
    frame.frame = frame_number;
    capture.request("");
    if (!capture.takes(frame)) return "not taken";
    std::vector<std::uint8_t> encoded;
    if (std::string error = capture.encode(frame, host::screen_indices(indices.data(), pc::screen_pixels), nullptr, encoded);
        !error.empty()) {
        return error;
    }
    return capture.write(frame, encoded);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(print_screen, a_press_at_a_frame_captured_already_takes_the_next_free_name) {
    render_test::scratch_directory scratch;
    // Another run's capture of frame 5, and one named as this run's third would be.
    std::ofstream(scratch / "ifsdrift-7-5.png") << "earlier";
    std::ofstream(scratch / "ifsdrift-7-5-3.png") << "earlier too";
    host::print_screen capture(scratch.path().string(), "test", 7);
    for (std::uint8_t colour = 1; colour <= 3; ++colour) EXPECT_EQ(press(capture, 5, colour), "");
    EXPECT_EQ(press(capture, 6, 0), "");
    EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"ifsdrift-7-5-2.png", "ifsdrift-7-5-3.png", "ifsdrift-7-5-4.png",
                                                                   "ifsdrift-7-5-5.png", "ifsdrift-7-5.png", "ifsdrift-7-6.png"}));
    EXPECT_EQ(render_test::read_file(scratch / "ifsdrift-7-5.png"), "earlier");
    EXPECT_EQ(render_test::read_file(scratch / "ifsdrift-7-5-3.png"), "earlier too");
    // Three different screens, three different pictures.
    EXPECT_NE(render_test::read_file(scratch / "ifsdrift-7-5-2.png"), render_test::read_file(scratch / "ifsdrift-7-5-4.png"));
    EXPECT_NE(render_test::read_file(scratch / "ifsdrift-7-5-4.png"), render_test::read_file(scratch / "ifsdrift-7-5-5.png"));
    EXPECT_EQ(render_test::read_file(scratch / "ifsdrift-7-5-2.png").substr(1, 3), "PNG");
}

}  // namespace
