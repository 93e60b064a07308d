/*
 * Turns a screen of colour indices into a 4-bit palette PNG on a stdio stream. write_png opens an
 * output_file, hands its stream to encode_png, and commits only when that returns no error.
 * encode_png checks the scale and wraps the text pairs for libpng, then encode makes the libpng
 * calls. Failures inside libpng come back by longjmp and leave encode as a message; an empty
 * string means success.
 */
#include "hosts/render/png_file.hpp"

#include <png.h>

#include <cstdio>

#include "hosts/render/output_file.hpp"

namespace ifsdrift::render {
namespace {

struct png_failure {
    std::string message;
};

// libpng requires that this not return: it keeps the message, then jumps to the setjmp in encode,
// which cleans up.
void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    failure->message = message;
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to stderr, as its default one does.
void on_png_warning(png_structp, png_const_charp) {}

// Everything that libpng touches between setjmp and longjmp lives here, with
// no destructors to skip.
std::string encode(std::FILE* file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                   const rgb_palette& palette, std::span<png_text> chunks, int scale) {
    png_failure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (png == nullptr) return "out of memory";
    png_infop info = png_create_info_struct(png);
    std::array<png_byte, pc::screen_width * max_scale / 2> row{};
    // Reached again by longjmp after a later libpng error. A null info leaves the message empty,
    // hence the fallback text.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return failure.message.empty() ? "out of memory" : failure.message;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, pc::screen_width * scale, pc::screen_height * scale, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, pc::palette_registers> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
    png_write_info(png, info);
    for (int y = 0; y < pc::screen_height; ++y) {
        const std::uint8_t* line = indices.data() + static_cast<std::size_t>(y) * pc::screen_width;
        // Nearest neighbour: each pixel becomes scale x scale of the same.
        for (int x = 0; x < pc::screen_width * scale; x += 2) {
            // Two pixels share a byte, the left one in the high half. At scale 3, x = 2 reads
            // line[0] and line[1]; indices 5 and 12 give 0x5C.
            row[x / 2] = static_cast<png_byte>((line[x / scale] & 0x0F) << 4 | (line[(x + 1) / scale] & 0x0F));
        }
        for (int copy = 0; copy < scale; ++copy) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace

text_chunks frame_text(std::uint16_t seed, std::int64_t frame, const std::string& keys_text) {
    return {{"Software", "ifsdrift-render"}, {"Seed", std::to_string(seed)}, {"Frame", std::to_string(frame)}, {"Keys", keys_text}};
}

std::string encode_png(std::FILE* file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                       const rgb_palette& palette, const text_chunks& text, int scale) {
    // encode's row buffer holds one line at max_scale, so a larger scale would write past its end.
    if (scale < 1 || scale > max_scale) return "scale " + std::to_string(scale) + " is out of range";
    std::vector<png_text> chunks(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // Only pointers are stored, so text must outlive the encode call; png_text wants char*,
        // hence the casts.
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
    }
    return encode(file, indices, palette, chunks, scale);
}

std::string write_png(const std::string& path, std::span<const std::uint8_t, pc::screen_pixels> indices,
                      const rgb_palette& palette, const text_chunks& text, int scale) {
    output_file file;
    if (std::string error = file.create(path, output_kind::made_up_name); !error.empty()) return error;
    if (std::string error = encode_png(file.stream(), indices, palette, text, scale); !error.empty()) {
        return "cannot write " + path + ": " + error;
    }
    return file.commit();
}

}  // namespace ifsdrift::render
