// The GIF and PNG files of ifsdrift-render, read back with giflib's and
// libpng's own readers.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "hosts/render/gif_file.hpp"
#include "render_process.hpp"

namespace {

using render_test::process_result;
using render_test::run_render;
using render_test::scratch_directory;

constexpr int width = 640;
constexpr int height = 480;
using rgb = std::array<std::uint8_t, 3>;

// The screen's sixteen colours: registers 00 02 16 36 34 2B 0F 3F 3F 3F 3F 3F
// 0F 0F 14 12 read as rgbRGB, 6-bit levels 0 21 42 63 as 0 85 170 255.
const std::array<rgb, 16> screen_colours = {{{0, 0, 0},       {0, 170, 0},     {170, 255, 0},   {255, 255, 0},
                                             {255, 85, 0},    {85, 170, 255},  {170, 170, 255}, {255, 255, 255},
                                             {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
                                             {170, 170, 255}, {170, 170, 255}, {170, 85, 0},    {0, 255, 0}}};

// A decoded PNG. The depth and colour type are those of the file, while indices is already
// unpacked, so a 4-bit picture still has a byte for each pixel. Indices are compared and not
// colours because entries 7 to 11 of the screen's palette are the same white: a wrong index among
// them would not show.
struct png_picture {
    int bit_depth = 0;
    int colour_type = 0;
    std::vector<rgb> palette;
    std::vector<std::uint8_t> indices;  // one byte a pixel
    std::map<std::string, std::string> text;
};

// Decodes a palette PNG in the order libpng asks for: header, unpacking, pixels, then the chunks
// behind them. Gives nullopt if the file cannot be opened or libpng reports an error.
std::optional<png_picture> read_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On the heap because locals changed between setjmp and longjmp have indeterminate values
    // afterwards. The pointer itself is set before setjmp and stays the same, so the error path
    // can still free the picture.
    auto picture = std::make_unique<png_picture>();
    // With no error handler given, libpng reports an error by jumping back here with a nonzero
    // value, so this has to stand before the first call that reads. The branch frees both structs
    // and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Has to be read before png_read_update_info, which rewrites the info to describe the unpacked
    // rows: a 4-bit file would then show a depth of 8.
    picture->bit_depth = png_get_bit_depth(png, info);
    picture->colour_type = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int colour_count = 0;
    // The colours belong to libpng's info struct, so they are copied out before it is destroyed.
    // Without a PLTE chunk the palette stays empty, which the size checks in the tests catch.
    if (png_get_PLTE(png, info, &colours, &colour_count) != 0) {
        for (int i = 0; i < colour_count; ++i) picture->palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
    png_set_packing(png);  // one index a byte
    png_read_update_info(png, info);
    const png_uint_32 rows = png_get_image_height(png, info);
    // Asked for after the update, so it counts unpacked bytes: 640 for a row of 640 4-bit pixels,
    // not 320.
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    picture->indices.resize(rows * row_bytes);
    std::vector<png_bytep> row_pointers(rows);
    // Points libpng at consecutive rows of one buffer, so pixel (x, y) ends up at y * row_bytes +
    // x. The buffer must keep its size from here on.
    for (png_uint_32 y = 0; y < rows; ++y) row_pointers[y] = picture->indices.data() + y * row_bytes;
    png_read_image(png, row_pointers.data());
    // Reads the chunks behind the pixels into the same info, so png_get_text has to come after it
    // to find text written there.
    png_read_end(png, info);
    png_textp text = nullptr;
    int text_count = 0;
    png_get_text(png, info, &text, &text_count);
    for (int i = 0; i < text_count; ++i) picture->text[text[i].key] = text[i].text;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return std::move(*picture);
}

// One GIF image as stored, its rectangle in screen coordinates, and the canvas that results from
// it. The canvas holds indices, to be looked up in own_colours if that is not empty and otherwise
// in the movie's colours.
struct gif_frame {
    int left = 0, top = 0, width = 0, height = 0;
    int delay_cs = 0;
    int disposal = 0;
    std::vector<rgb> own_colours;  // the frame's colour table, if it has one
    std::vector<std::uint8_t> canvas;  // the whole screen once this frame is drawn
};

struct gif_movie {
    std::vector<rgb> colours;
    bool loops_forever = false;
    std::vector<gif_frame> frames;
};

// Reads with giflib and draws each frame over the one before.
std::optional<gif_movie> read_gif(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return std::nullopt;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return std::nullopt;
    }
    gif_movie movie;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            movie.colours.push_back({c.Red, c.Green, c.Blue});
        }
    }
    // One canvas is carried through the loop, beginning with the background index, so a part that
    // an image does not cover keeps what earlier images drew.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(gif->SWidth) * gif->SHeight, gif->SBackGroundColor);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // giflib keeps the sub-blocks of an extension as neighbouring entries, so the name and its
        // data are looked for as a pair.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            // The looping extension is an 11-byte name followed by 3 bytes: a 1 and a 16-bit
            // repeat count, low byte first. A count of 0 means without end; the bytes 1, 5, 0
            // would mean a limited number of repeats and leave the flag false.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" && next.ByteCount == 3 &&
                next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0) {
                movie.loops_forever = true;
            }
        }
        gif_frame frame;
        frame.left = image.ImageDesc.Left;
        frame.top = image.ImageDesc.Top;
        frame.width = image.ImageDesc.Width;
        frame.height = image.ImageDesc.Height;
        if (const ColorMapObject* map = image.ImageDesc.ColorMap; map != nullptr) {
            for (int c = 0; c < map->ColorCount; ++c) {
                frame.own_colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
            }
        }
        GraphicsControlBlock control{};
        // Fails if the image has no graphics control block. Delay and disposal then stay 0, which
        // the checks for DISPOSE_DO_NOT and for delays of at least 2 reject.
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            frame.delay_cs = control.DelayTime;
            frame.disposal = control.DisposalMode;
        }
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                // Goes from the image's own coordinates to the screen's: with left 200 and top
                // 100, the first pixel lands at 100 * 640 + 200 = 64200. Indices are copied as
                // they are, which gives the right canvas for images that stay in place when the
                // next one comes.
                canvas[static_cast<std::size_t>(frame.top + y) * gif->SWidth + frame.left + x] =
                    image.RasterBits[static_cast<std::size_t>(y) * frame.width + x];
            }
        }
        // A copy, not a move: the next image is drawn over the same canvas.
        frame.canvas = canvas;
        movie.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return movie;
}

// Zero-padded to six digits, so that sorting the names sorts the frames: frame-000006.png comes
// before frame-000010.png. png_frames_in cuts the number out at the same place.
std::string png_name(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return name;
}

// Collects the checksums in the order of the trace, so element f - 1 belongs to frame f once the
// caller has checked their number. A field that is not eight lowercase hex digits is left out and
// makes that check fail.
std::vector<std::string> crcs_of_trace(const std::string& trace) {
    std::vector<std::string> crcs;
    const std::regex crc_field("\"crc32\":\"([0-9a-f]{8})\"");
    for (std::sregex_iterator it(trace.begin(), trace.end(), crc_field), end; it != end; ++it) crcs.push_back((*it)[1]);
    return crcs;
}

// The CRC-32 over one byte a pixel, written as crcs_of_trace finds it: eight lowercase digits with
// leading zeros, which fill text[9] together with the ending zero byte. Indices packed two to a
// byte would give another sum.
std::string crc_of(const std::vector<std::uint8_t>& indices) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx",
                  static_cast<unsigned long>(crc32(crc32(0L, Z_NULL, 0), indices.data(), static_cast<uInt>(indices.size()))));
    return text;
}

// The box around every pixel that differs.
struct box {
    int left = 0, top = 0, width = 0, height = 0;
};
box difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Begins with a box turned inside out, so the first differing pixel sets all four edges.
    // Pixels (200, 100) and (210, 120) give left 200, top 100, width 210 - 200 + 1 = 11 and height
    // 21.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (a[static_cast<std::size_t>(y) * width + x] == b[static_cast<std::size_t>(y) * width + x]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // No pixel differed, so right kept its -1. The answer is a box of zeros, not the negative size
    // that the formula below would give.
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

// One run writes both: every GIF frame, drawn over the ones before, is the
// PNG frame of the same number, and each PNG frame is the screen the trace
// describes.
TEST(render_gif, frames_match_the_png_frames_and_the_trace) {
    scratch_directory dir;
    const std::string gif_path = dir / "run.gif";
    const std::string keys = "5:1,12:2,20:0,27:3";
    const process_result run =
        run_render({"--seed", "2", "--frames", "40", "--keys", keys, "--trace", "--gif", gif_path, "--png", dir / "png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> crcs = crcs_of_trace(run.out);
    ASSERT_EQ(crcs.size(), 40u);

    const std::optional<gif_movie> movie = read_gif(gif_path);
    ASSERT_TRUE(movie.has_value());
    EXPECT_TRUE(movie->loops_forever);
    ASSERT_EQ(movie->colours.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(movie->colours[i], screen_colours[i]) << "colour " << i;
    ASSERT_EQ(movie->frames.size(), 40u);

    // Still empty at frame 1, where the whole screen is expected and this is not read.
    std::vector<std::uint8_t> before;
    for (int f = 1; f <= 40; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::optional<png_picture> png = read_png(dir / ("png/" + png_name(f)));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->bit_depth, 4);
        EXPECT_EQ(png->colour_type, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(png->palette.size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(png->palette[i], screen_colours[i]);
        EXPECT_EQ(png->text.at("Seed"), "2");
        EXPECT_EQ(png->text.at("Frame"), std::to_string(f));
        EXPECT_EQ(png->text.at("Keys"), keys);
        // Ties the PNG to the trace; the canvas comparison below then ties the GIF to the PNG.
        EXPECT_EQ(crc_of(png->indices), crcs[f - 1]);

        const gif_frame& frame = movie->frames[f - 1];
        EXPECT_EQ(frame.disposal, DISPOSE_DO_NOT);
        EXPECT_TRUE(frame.own_colours.empty());
        // Compared with == inside EXPECT_TRUE, so that a failure does not print the elements of
        // two 307200-byte vectors.
        ASSERT_TRUE(frame.canvas == png->indices) << "the GIF frame differs from the PNG";
        // Only the rectangle that changed is stored.
        const box changed = f == 1 ? box{0, 0, width, height} : difference(before, png->indices);
        // The stored rectangle has to be exactly the bounding box. One that is too large would
        // still give the right canvas, so only this check finds it.
        EXPECT_EQ(std::vector<int>({frame.left, frame.top, frame.width, frame.height}),
                  std::vector<int>({changed.left, changed.top, changed.width, changed.height}));
        before = png->indices;
    }
}

// The delays add up to the run's length at any rate, and none is under 2
// hundredths; --every and --skip record every K-th frame after the first N.
TEST(render_gif, delays_add_up_to_the_run) {
    struct run_case {
        int fps, every, skip, frames;
        int total_cs;      // round(100 * (frames - skip) / fps)
        int gif_frames;    // how many the GIF keeps
    };
    // 30 frames at 7 a second last 100 * 30 / 7 = 428.57, so 429 hundredths. At 30 a second,
    // twenty delays of 3 and ten of 4 make the 100. In the last row the eight frames 6 to 27 stay
    // for 3 frames of 2 hundredths, 8 * 6 = 48, and frame 30 for the one frame left, 48 + 2 = 50.
    const run_case cases[] = {
        {50, 1, 0, 30, 60, 30},   // 2 hundredths each
        {30, 1, 0, 30, 100, 30},  // 3 and 4, spread
        {7, 1, 0, 30, 429, 30},
        {60, 1, 0, 30, 50, 25},   // 1.67 hundredths: one every 2, one in six left out
        {100, 1, 0, 30, 30, 15},  // every other frame
        {100, 2, 0, 30, 30, 15},  // --every 2: all that are recorded
        {1000, 1, 0, 30, 3, 1},   // a second frame would have 1 hundredth
        {50, 3, 5, 30, 50, 9},    // frames 6, 9, ..., 30
    };
    scratch_directory dir;
    for (const run_case& c : cases) {
        SCOPED_TRACE("fps " + std::to_string(c.fps) + " every " + std::to_string(c.every) + " skip " +
                     std::to_string(c.skip));
        const std::string gif_path = dir / "delays.gif";
        const process_result run = run_render({"--seed", "5", "--frames", std::to_string(c.frames), "--fps",
                                               std::to_string(c.fps), "--every", std::to_string(c.every), "--skip",
                                               std::to_string(c.skip), "--gif", gif_path});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<gif_movie> movie = read_gif(gif_path);
        ASSERT_TRUE(movie.has_value());
        int total_cs = 0;
        for (const gif_frame& frame : movie->frames) {
            EXPECT_GE(frame.delay_cs, 2);
            total_cs += frame.delay_cs;
        }
        EXPECT_EQ(total_cs, c.total_cs);
        EXPECT_EQ(movie->frames.size(), static_cast<std::size_t>(c.gif_frames));
    }
}

TEST(render_gif, every_and_skip_choose_the_png_frames_and_the_trace_keeps_all) {
    scratch_directory dir;
    const process_result run =
        run_render({"--seed", "3", "--frames", "20", "--every", "4", "--skip", "5", "--trace", "--png", dir / "png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(crcs_of_trace(run.out).size(), 20u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "png")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Skipping 5 makes 6 the first recorded frame, followed by 10, 14 and 18. The next would be
    // 22, past the 20 frames run. Comparing the whole list also catches an extra file.
    EXPECT_EQ(names, std::vector<std::string>({png_name(6), png_name(10), png_name(14), png_name(18)}));
}

// The files do not depend on how many threads encode them, nor on how the
// threads hand the frames to each other: one, two, more than the frames
// queued at once, and more threads than the machine may have.
TEST(render_gif, files_are_the_same_whatever_jobs_is) {
    scratch_directory dir;
    const std::vector<std::string> jobs_counts = {"1", "2", "8", "15"};
    for (const std::string& jobs : jobs_counts) {
        const std::string name = "jobs" + jobs;
        const process_result run = run_render({"--seed", "9", "--frames", "60", "--keys", "10:3,30:1", "--jobs", jobs,
                                               "--gif", dir / (name + ".gif"), "--png", dir / name});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string one = render_test::read_file(dir / "jobs1.gif");
    // Two empty strings would compare equal, so the reference has to show some content first; the
    // check on png below does the same for the frames.
    EXPECT_GT(one.size(), 1000u);
    for (const std::string& jobs : jobs_counts) {
        EXPECT_TRUE(one == render_test::read_file(dir / ("jobs" + jobs + ".gif"))) << "--jobs " << jobs;
        for (int f = 1; f <= 60; ++f) {
            const std::string png = render_test::read_file(dir / ("jobs1/" + png_name(f)));
            ASSERT_FALSE(png.empty());
            EXPECT_TRUE(png == render_test::read_file(dir / ("jobs" + jobs + "/" + png_name(f)))) << "--jobs " << jobs << " " << png_name(f);
        }
    }
}

// Asked for, the recording says where its time went, on one line of its own
// that counts every frame handed over; not asked for, it says nothing.
TEST(render_gif, stats_line_only_when_asked_for) {
    scratch_directory dir;
    const std::vector<std::string> arguments = {"--seed", "9", "--frames", "40", "--every", "2", "--jobs", "3",
                                                "--png", dir / "frames", "--quiet"};
    const process_result quiet = run_render(arguments);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // The arguments are the same, --quiet among them, so the line has to appear in spite of
    // --quiet.
    const process_result counted = run_render(arguments, [] { setenv("IFSDRIFT_RECORD_STATS", "1", 1); });
    ASSERT_EQ(counted.status, 0) << counted.err;
    // rfind with position 0 tests for a prefix. Of 40 frames, --every 2 records 1, 3, ... 39,
    // which makes 20.
    EXPECT_EQ(counted.err.rfind("ifsdrift-render: pipeline: 20 frames in ", 0), 0u) << counted.err;
    EXPECT_EQ(std::count(counted.err.begin(), counted.err.end(), '\n'), 1) << counted.err;
}

// The writer on its own, with screens made up: a frame that changes nothing
// only lengthens the one before; a stay longer than a GIF delay can say is
// split without changing the picture; new colours come with their own table.
TEST(render_gif, writer_merges_unchanged_frames_splits_long_ones_and_keeps_new_colours) {
    using namespace ifsdrift::render;
    scratch_directory dir;
    const std::string path = dir / "made.gif";
    ifsdrift::pc::rgb_palette palette{};
    for (int i = 0; i < 16; ++i) palette[i] = screen_colours[i];
    ifsdrift::pc::rgb_palette reddened = palette;
    reddened[0] = {200, 0, 0};
    std::vector<std::uint8_t> first(width * height, 0);
    std::vector<std::uint8_t> second = first;
    second[100 * width + 200] = 5;
    second[120 * width + 210] = 7;
    const screen_view first_view(first.data(), first.size());
    const screen_view second_view(second.data(), second.size());

    // The calls have an order: create, start with the global colours, an encode before each add
    // that draws something new, and finish at the end. They return an error text that is empty on
    // success.
    gif_image_encoder encoder;
    gif_file_writer writer;
    std::vector<std::uint8_t> image;
    ASSERT_EQ(writer.create(path), "");
    ASSERT_EQ(writer.start(palette), "");
    ASSERT_EQ(encoder.encode(first_view, whole_screen, image), "");
    // The first argument is the moment, in hundredths, at which the frame appears. Its delay is
    // the distance to the next frame that is kept, so it is not known until a later call.
    ASSERT_EQ(writer.add(0, true, image, 0), "");
    ASSERT_EQ(writer.add(2, false, image, 0), "");  // nothing changed
    ASSERT_EQ(encoder.encode(second_view, rectangle{200, 100, 11, 21}, image), "");
    ASSERT_EQ(writer.add(4, true, image, 0), "");
    ASSERT_EQ(encoder.encode(second_view, whole_screen, image, &reddened), "");
    ASSERT_EQ(writer.add(6, true, image, 0, &reddened), "");
    // Ends the recording 65536 hundredths after the last frame, one more than a 16-bit GIF delay
    // can hold.
    ASSERT_EQ(writer.finish(6 + 65536), "");

    const std::optional<gif_movie> movie = read_gif(path);
    ASSERT_TRUE(movie.has_value());
    std::vector<int> delays;
    for (const gif_frame& frame : movie->frames) delays.push_back(frame.delay_cs);
    // The frame at 0 takes in the unchanged one at 2 and lasts until 4; the next lasts 6 - 4 = 2.
    // The stay of 65536 becomes 65534 + 2, as 65535 + 1 would leave a delay under 2.
    EXPECT_EQ(delays, std::vector<int>({4, 2, 65534, 2}));
    ASSERT_EQ(movie->frames.size(), 4u);
    EXPECT_TRUE(movie->frames[0].canvas == first);
    EXPECT_TRUE(movie->frames[1].canvas == second);
    EXPECT_TRUE(movie->frames[1].own_colours.empty());
    // Both parts of the split stay need the new table: an image without one is shown in the global
    // colours, where entry 0 is still black.
    for (int f : {2, 3}) {
        EXPECT_TRUE(movie->frames[f].canvas == second);
        ASSERT_EQ(movie->frames[f].own_colours.size(), 16u);
        EXPECT_EQ(movie->frames[f].own_colours[0], reddened[0]);
    }
    // The second part of the split covers a single pixel, enough to carry a delay without storing
    // the screen again.
    EXPECT_EQ(movie->frames[3].width * movie->frames[3].height, 1);
}

namespace {

std::vector<int> png_frames_in(const std::string& dir) {
    std::vector<int> frames;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        frames.push_back(std::stoi(entry.path().filename().string().substr(6, 6)));
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace

// Every count the command line takes is handled exactly, up to 2^63 - 1:
// the GIF keeps the same frames as the PNG folder, and its delays add up
// to the frames that were run.
TEST(render_gif, the_largest_counts_are_handled_exactly) {
    const std::string most = "9223372036854775807";
    struct large_case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int> recorded;  // the frames of the PNG folder and of the GIF
        int total_cs;
    };
    // At 50 frames a second a frame lasts 2 hundredths, so five frames make 10, even when frame 1
    // alone stands for them. At 1000 a second five frames are half a hundredth, and the single
    // delay is raised to 2. With --skip 2 and the quitting key at 4, frame 3 stays for two frames,
    // which is 4 hundredths.
    const large_case cases[] = {
        {"--frames 2^63 - 1, ended by a key", {"--frames", most, "--keys", "5:x"}, {1, 2, 3, 4, 5}, 10},
        {"--every 2^63 - 1", {"--frames", "5", "--every", most}, {1}, 10},
        {"--every 2^63 - 1 at 1000 a second", {"--frames", "5", "--every", most, "--fps", "1000"}, {1}, 2},
        {"--every and --frames 2^63 - 1 after --skip", {"--frames", most, "--every", most, "--skip", "2", "--keys", "4:x"}, {3}, 4},
        {"--frames 2^63 - 1 at 1 a second", {"--frames", most, "--fps", "1", "--keys", "3:x"}, {1, 2, 3}, 300},
        {"--skip 2^63 - 2 with --frames 2^63 - 1", {"--frames", most, "--skip", "9223372036854775806", "--keys", "3:x"}, {}, 0},
    };
    for (const large_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        std::vector<std::string> arguments = {"--seed", "4", "--gif", dir / "run.gif", "--png", dir / "frames"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const process_result run = run_render(arguments);
        EXPECT_EQ(png_frames_in(dir / "frames"), c.recorded);
        // Skipping 2^63 - 2 frames leaves just the last one to record, but the key ends the run at
        // frame 3. A GIF without an image is an error, and no file may appear under its name.
        if (c.recorded.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "ifsdrift-render: cannot write " + dir / "run.gif" + ": no frame was recorded\n");
            EXPECT_FALSE(std::filesystem::exists(dir / "run.gif"));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<gif_movie> movie = read_gif(dir / "run.gif");
        ASSERT_TRUE(movie.has_value());
        ASSERT_EQ(movie->frames.size(), c.recorded.size());
        int total_cs = 0;
        for (std::size_t i = 0; i < c.recorded.size(); ++i) {
            total_cs += movie->frames[i].delay_cs;
            const std::optional<png_picture> png = read_png(dir / ("frames/" + png_name(c.recorded[i])));
            ASSERT_TRUE(png.has_value());
            EXPECT_TRUE(movie->frames[i].canvas == png->indices) << "frame " << c.recorded[i];
        }
        EXPECT_EQ(total_cs, c.total_cs);
    }
    // --at as far as that: the run ends first, and says so.
    scratch_directory dir;
    const process_result run = run_render({"--seed", "4", "--frame-png", dir / "still.png", "--at", most, "--keys", "3:x"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ifsdrift-render: cannot write " + dir / "still.png" + ": the run ended at frame 3, before frame " +
                           most + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --scale N: every pixel an N x N square of its colour, in the PNG frames
// (still 4-bit indexed), the GIF and the one frame of --frame-png; the
// squares are the screens that the trace describes.
TEST(render_gif, scale_makes_every_pixel_a_square) {
    constexpr int scale = 3;
    scratch_directory dir;
    const process_result run =
        run_render({"--seed", "2", "--frames", "6", "--keys", "3:1", "--trace", "--scale", std::to_string(scale), "--gif",
                    dir / "run.gif", "--png", dir / "frames", "--frame-png", dir / "still.png", "--at", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> crcs = crcs_of_trace(run.out);
    ASSERT_EQ(crcs.size(), 6u);
    const std::optional<gif_movie> movie = read_gif(dir / "run.gif");
    ASSERT_TRUE(movie.has_value());
    ASSERT_EQ(movie->frames.size(), 6u);
    const std::size_t wide = static_cast<std::size_t>(width) * scale;
    for (int f = 1; f <= 6; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::optional<png_picture> png = read_png(dir / ("frames/" + png_name(f)));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->bit_depth, 4);
        EXPECT_EQ(png->colour_type, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(png->indices.size(), wide * height * scale);
        // Collects the top left pixel of each square, which shrinks the picture back to 640 x 480,
        // the size the trace's checksums are taken at.
        std::vector<std::uint8_t> screen(static_cast<std::size_t>(width) * height);
        bool squares = true;
        for (std::size_t y = 0; y < static_cast<std::size_t>(height) * scale; ++y) {
            for (std::size_t x = 0; x < wide; ++x) {
                const std::uint8_t index = png->indices[y * wide + x];
                if (y % scale == 0 && x % scale == 0) screen[(y / scale) * width + x / scale] = index;
                // Compares a pixel with the top left one of its square: x = 10, y = 7 at scale 3
                // is compared with x = 9, y = 6, which stands for screen pixel (3, 2). One flag
                // gathers the result, so a mismatch is reported once and not for each pixel.
                squares = squares && index == png->indices[(y - y % scale) * wide + (x - x % scale)];
            }
        }
        EXPECT_TRUE(squares) << "a square of more than one colour";
        EXPECT_EQ(crc_of(screen), crcs[f - 1]);
        EXPECT_TRUE(movie->frames[f - 1].canvas == png->indices) << "the GIF differs from the PNG";
        if (f == 5) {
            const std::optional<png_picture> still = read_png(dir / "still.png");
            ASSERT_TRUE(still.has_value());
            EXPECT_TRUE(still->indices == png->indices);
            EXPECT_EQ(still->text, png->text);
        }
    }
}
