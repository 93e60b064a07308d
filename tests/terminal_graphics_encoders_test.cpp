// The sixel and kitty encoders: the picture read back as the terminal would
// read it, pixel for pixel, each colour within one percent step.
#include <gtest/gtest.h>
#include <png.h>
#include <sixel/sixel.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/terminal/cell_reduction.hpp"
#include "hosts/terminal/kitty_picture.hpp"
#include "hosts/terminal/sixel_picture.hpp"

namespace ifsdrift::terminal {
namespace {

// The program's sixteen colours are 6-bit DAC levels times four-ish: 170 and
// 85 are the ones a careless percent conversion gets wrong.
grid_palette test_palette() {
    grid_palette palette{};
    const std::uint8_t levels[] = {0, 85, 170, 255, 252, 3, 128, 201};
    for (int i = 0; i < grid_colours; ++i) {
        palette[std::size_t(i)] = {levels[i % 8], levels[(i + 3) % 8], levels[(i * 5) % 8]};
    }
    return palette;
}

// A fixture of every colour, in runs and single pixels, 13 rows (not a
// multiple of six).
std::vector<std::uint8_t> test_picture(int width, int height) {
    std::vector<std::uint8_t> indices(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) indices[std::size_t(y) * width + x] = std::uint8_t((x / (1 + y % 3) + y) % grid_colours);
    }
    return indices;
}

TEST(terminal_graphics_sixel, reads_back_as_the_same_pixels_and_colours_within_a_percent_step) {
    const int width = 37, height = 13;
    const std::vector<std::uint8_t> indices = test_picture(width, height);
    const grid_palette palette = test_palette();
    sixel_encoder encoder;
    std::string out;
    encoder.encode(indices, width, height, palette, out);
    ASSERT_EQ(out.substr(0, 2), "\x1bP");
    ASSERT_EQ(out.substr(out.size() - 2), "\x1b\\");

    unsigned char* pixels = nullptr;
    unsigned char* colours = nullptr;
    int decoded_width = 0, decoded_height = 0, colour_count = 0;
    ASSERT_FALSE(SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()),
                                               &pixels, &decoded_width, &decoded_height, &colours, &colour_count, nullptr)));
    ASSERT_EQ(decoded_width, width);
    ASSERT_GE(decoded_height, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t index = indices[std::size_t(y) * width + x];
            const unsigned char decoded = pixels[std::size_t(y) * decoded_width + x];
            for (int c = 0; c < 3; ++c) {
                const int want = palette[index][std::size_t(c)];
                const int got = colours[3 * decoded + c];
                // A percent step is 2.55 levels: the nearest percent is at most 1.3 off.
                EXPECT_LE(std::abs(got - want), 2) << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
    std::free(pixels);
    std::free(colours);
}

TEST(terminal_graphics_sixel, sets_each_register_to_the_nearest_percent) {
    grid_palette palette{};
    palette[0] = {170, 85, 255};
    palette[1] = {3, 252, 128};
    const std::vector<std::uint8_t> indices = {0, 1, 0, 1, 0, 1};
    sixel_encoder encoder;
    std::string out;
    encoder.encode(indices, 6, 1, palette, out);
    // 170 is 66.7 %, 85 is 33.3 %, 3 is 1.2 %, 252 is 98.8 %, 128 is 50.2 %.
    EXPECT_NE(out.find("#0;2;67;33;100"), std::string::npos) << out;
    EXPECT_NE(out.find("#1;2;1;99;50"), std::string::npos) << out;
}

// The kitty image's data: the chunks' base64 joined and decoded, up to the
// command that puts the image on the screen.
std::vector<std::uint8_t> kitty_data(const std::string& out, std::string& first_keys) {
    std::string base64;
    std::size_t at = 0;
    const std::size_t put = out.find("\x1b_Ga=p");
    while ((at = out.find("\x1b_G", at)) != std::string::npos && at < put) {
        const std::size_t semicolon = out.find(';', at);
        const std::size_t end = out.find("\x1b\\", semicolon);
        if (first_keys.empty()) first_keys = out.substr(at + 3, semicolon - at - 3);
        base64 += out.substr(semicolon + 1, end - semicolon - 1);
        at = end;
    }
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> data;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : base64) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            data.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return data;
}

// The PNG's pixels as RGB, as kitty reads them; empty where it is no PNG.
std::vector<std::uint8_t> png_rgb(const std::vector<std::uint8_t>& png, int& width, int& height, bool& indexed) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> pixels;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return pixels;
    indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    png_image_free(&image);
    return pixels;
}

struct kitty_case {
    const char* name;
    bool border_unique;  // the border's colour none of the sixteen's
    int bits;            // a pixel in the PNG
};

class terminal_graphics_kitty : public testing::TestWithParam<kitty_case> {};

TEST_P(terminal_graphics_kitty, sends_the_exact_pixels_as_an_indexed_png_in_chunks_then_puts_it_over_the_last) {
    // 641 x 480 of changing colours, the border's among them, every other row
    // scattered so that it takes more than one chunk of 4096; a width no
    // scale of the screen gives.
    const int width = 641, height = 480;
    std::vector<std::uint8_t> indices = test_picture(width, height);
    std::uint32_t state = 1;
    for (int y = 1; y < height; y += 2) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            indices[std::size_t(y) * width + x] = std::uint8_t((state >> 24) % grid_colours);
        }
    }
    grid_palette palette = test_palette();
    // test_palette's border has colour 8's.
    if (GetParam().border_unique) palette[16] = {1, 2, 3};
    kitty_encoder encoder;
    std::string out;
    encoder.encode(indices, width, height, palette, out);
    std::string keys;
    const std::vector<std::uint8_t> png = kitty_data(out, keys);
    // Sent only (a=t): the picture on the screen stays until the new one is whole.
    EXPECT_NE(keys.find("a=t,"), std::string::npos) << keys;
    EXPECT_NE(keys.find("i=2718"), std::string::npos) << keys;
    EXPECT_NE(keys.find("f=100"), std::string::npos) << keys;
    EXPECT_NE(keys.find("m=1"), std::string::npos) << "more chunks follow";
    const std::size_t last_chunk = out.find("\x1b_Gm=0;");
    EXPECT_NE(last_chunk, std::string::npos) << "the last chunk says so";
    // Then put in place, and the other image (the last frame's) deleted with its data.
    const std::string put_and_delete = "\x1b_Ga=p,i=2718,p=1,q=2,C=1\x1b\\\x1b_Ga=d,d=I,i=2719,q=2\x1b\\";
    EXPECT_GT(out.find(put_and_delete), last_chunk);
    EXPECT_TRUE(out.ends_with(put_and_delete));
    // The next frame takes the other id, and deletes this one after.
    std::string next;
    encoder.encode(indices, width, height, palette, next);
    EXPECT_TRUE(next.starts_with("\x1b_Ga=t,i=2719,")) << next.substr(0, 40);
    EXPECT_TRUE(next.ends_with("\x1b_Ga=p,i=2719,p=1,q=2,C=1\x1b\\\x1b_Ga=d,d=I,i=2718,q=2\x1b\\"));
    // The signature, IHDR's length and name, its width and height, then the bit depth.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[24], GetParam().bits);
    int decoded_width = 0, decoded_height = 0;
    bool indexed = false;
    const std::vector<std::uint8_t> pixels = png_rgb(png, decoded_width, decoded_height, indexed);
    EXPECT_TRUE(indexed);
    ASSERT_EQ(decoded_width, width);
    ASSERT_EQ(decoded_height, height);
    ASSERT_EQ(pixels.size(), indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const rgb& want = palette[indices[i]];
        ASSERT_EQ((rgb{pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]}), want) << "pixel " << i;
    }
}

struct screen_fit_case {
    const char* name;
    picture_fit fit;  // only the scale, the size and where the screen starts matter
    bool border_unique;
};

// An odd left border puts each screen pixel across two bytes of the PNG's rows.
const screen_fit_case screen_fit_cases[] = {
    {"scale_1", {.scale = 1, .width = 648, .height = 486, .screen_x = 4, .screen_y = 3, .cell = {}}, false},
    {"scale_2_odd_border", {.scale = 2, .width = 1297, .height = 972, .screen_x = 9, .screen_y = 6, .cell = {}}, false},
    {"scale_3_border_unique", {.scale = 3, .width = 1926, .height = 1450, .screen_x = 3, .screen_y = 5, .cell = {}}, true},
};

void PrintTo(const screen_fit_case& c, std::ostream* out) { *out << c.name; }

class terminal_graphics_kitty_screen : public testing::TestWithParam<screen_fit_case> {};

// Against the plain model: each pixel the screen's pixel under it at the
// scale, or the border.
TEST_P(terminal_graphics_kitty_screen, is_the_screen_at_its_scale_inside_the_border) {
    const picture_fit& fit = GetParam().fit;
    std::vector<std::uint8_t> screen(pc::screen_pixels);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Runs of black between points, as the program draws.
        screen[i] = (state >> 28) < 10 ? 0 : std::uint8_t((state >> 20) % 16);
    }
    grid_palette palette = test_palette();
    if (GetParam().border_unique) palette[border_colour] = {1, 2, 3};
    kitty_encoder encoder;
    std::string out;
    encoder.encode_screen(std::span<const std::uint8_t, pc::screen_pixels>(screen.data(), pc::screen_pixels), fit, palette, out);
    std::string keys;
    int width = 0, height = 0;
    bool indexed = false;
    const std::vector<std::uint8_t> pixels = png_rgb(kitty_data(out, keys), width, height, indexed);
    ASSERT_EQ(width, fit.width);
    ASSERT_EQ(height, fit.height);
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = x - fit.screen_x, sy = y - fit.screen_y;
            const bool inside = sx >= 0 && sy >= 0 && sx < pc::screen_width * fit.scale && sy < pc::screen_height * fit.scale;
            const rgb& want = palette[inside ? screen[std::size_t(sy / fit.scale) * pc::screen_width + sx / fit.scale] : border_colour];
            const std::size_t at = 3 * (std::size_t(y) * width + x);
            ASSERT_EQ((rgb{pixels[at], pixels[at + 1], pixels[at + 2]}), want) << "pixel " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(fits, terminal_graphics_kitty_screen, testing::ValuesIn(screen_fit_cases),
                         [](const testing::TestParamInfo<screen_fit_case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(palettes, terminal_graphics_kitty,
                         testing::Values(kitty_case{"border_as_a_colour", false, 4}, kitty_case{"border_unique", true, 8}),
                         [](const testing::TestParamInfo<kitty_case>& info) { return info.param.name; });

}  // namespace
}  // namespace ifsdrift::terminal
