// The page's Print Screen picture against the window's: given the image data
// compressed as libpng compresses it (zlib's defaults), the page's file is
// the window's byte for byte; stored uncompressed, it holds the same rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "hosts/common/formats/png_file.hpp"
#include "hosts/web/page_picture.hpp"
#include "render_process.hpp"

namespace {

using namespace ifsdrift;

// compressBound gives the worst-case size, so the buffer always suffices; compress2 then
// overwrites size with the real length and the resize trims to it.
std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& rows) {
    uLongf size = compressBound(rows.size());
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, rows.data(), rows.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

// The spare byte catches a stream that holds too much: one extra byte makes the result longer than
// expected, and more than that fails uncompress. It also keeps the buffer non-empty when size is
// 0.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf got = out.size();
    EXPECT_EQ(uncompress(out.data(), &got, stream.data(), stream.size()), Z_OK);
    out.resize(got);
    return out;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The pixel functions are captureless lambdas, which convert to plain function pointers; each
// gives a palette index from 0 to 15.
struct screen_case {
    const char* name;
    std::uint8_t (*pixel)(std::size_t x, std::size_t y);
    const char* keys;
};

TEST(web_page_picture, the_page_writes_the_file_print_screen_writes) {
    const screen_case cases[] = {
        {"one colour", [](std::size_t, std::size_t) -> std::uint8_t { return 0; }, ""},
        {"every index, odd and even columns apart", [](std::size_t x, std::size_t y) -> std::uint8_t { return (x * 7 + y * 3) % 16; },
         "4:e,9:2,12:raw:e9:00"},
        {"noise", [](std::size_t x, std::size_t y) -> std::uint8_t { return (x * 2654435761u ^ y * 40503u) >> 7 & 15; }, "1:esc"},
    };
    pc::rgb_palette palette{};
    // Red and green both change with the index, so entry 1 is {16, 254, 85}, and a mixed-up entry
    // or channel changes the file.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i), 85};
    render_test::scratch_directory scratch;
    for (const screen_case& screen : cases) {
        std::vector<std::uint8_t> indices(pc::screen_pixels);
        for (std::size_t y = 0; y < pc::screen_height; ++y) {
            for (std::size_t x = 0; x < pc::screen_width; ++x) indices[y * pc::screen_width + x] = screen.pixel(x, y);
        }
        // The span's fixed extent must equal the vector's size, and it only borrows the indices,
        // which have to outlive both writers.
        const std::span<const std::uint8_t, pc::screen_pixels> screen_indices(indices.data(), pc::screen_pixels);
        const web::picture picture = web::picture_of(screen_indices, palette, "ifsdrift 9.9", 4321, 77, screen.keys);
        EXPECT_EQ(picture.name, "ifsdrift-4321-77.png");
        const std::filesystem::path path = scratch.path() / "window.png";
        // Every case reuses this path, so a failed write ends the test here before an earlier
        // case's file could be compared.
        ASSERT_EQ(formats::write_png(path, screen_indices, palette, formats::frame_text("ifsdrift 9.9", 4321, 77, screen.keys)), "");
        EXPECT_EQ(web::png_file(picture, compressed(picture.rows)), file_bytes(path)) << screen.name;
        EXPECT_EQ(inflated(web::stored_zlib_stream(picture.rows), picture.rows.size()), picture.rows) << screen.name;
    }
}

// More than one stored block: 65,535 bytes each, the last one marked.
TEST(web_page_picture, a_stored_stream_of_many_blocks_inflates_whole) {
    // The sizes sit around the block limit: 65535 fills one block, 65536 puts a single byte in a
    // second, and 200000 takes three full blocks and 3395 bytes more.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{200000}}) {
        std::vector<std::uint8_t> data(size);
        // The i / 251 term stops the bytes repeating every 256: byte 0 is 0 but byte 256 is 1, so
        // a misplaced block shows.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
        EXPECT_EQ(inflated(web::stored_zlib_stream(data), size), data) << size << " bytes";
    }
}

}  // namespace
