/*
 * Makes a sixteen-colour PNG from screen indices in two steps, with the compression between them
 * left to the caller. picture_of packs the pixels into rows and gathers the palette and text;
 * those rows, as a zlib stream from a deflater or from stored_zlib_stream, come back to png_file,
 * which frames everything in chunks. Nothing is remembered between the calls and png_file does not
 * check the stream, so it must hold the rows of the same picture.
 */
#include "hosts/web/page_picture.hpp"

#include <algorithm>
#include <array>

#include "hosts/common/formats/crc32.hpp"

namespace ifsdrift::web {
namespace {

constexpr std::size_t row_bytes = pc::screen_width / 2 + 1;
// libpng's IDAT chunks are as long as its compression buffer.
constexpr std::size_t image_chunk_bytes = 8192;
constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The array reference takes a four-letter literal with its terminator, which is not written.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> body) {
    put_be32(out, static_cast<std::uint32_t>(body.size()));
    // Taken after the length is out, because a chunk's CRC covers its type and body but not its
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, formats::crc32_update(0, out.data() + start, out.size() - start));
}

std::uint32_t adler32(std::span<const std::uint8_t> data) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : data) {
        // Reducing at every byte keeps both sums below 65521, so neither overflows and each fits
        // its half of the result: the single byte 5 gives a = 6, b = 6 and 0x00060006.
        a = (a + byte) % modulus;
        b = (b + a) % modulus;
    }
    return b << 16 | a;
}

}  // namespace

picture picture_of(std::span<const std::uint8_t, pc::screen_pixels> indices, const pc::rgb_palette& palette,
                   std::string_view program, std::uint16_t seed, std::int64_t frame, const std::string& keys_text) {
    picture made;
    made.name = "ifsdrift-" + std::to_string(seed) + "-" + std::to_string(frame) + ".png";
    made.rows.reserve(row_bytes * pc::screen_height);
    for (std::size_t y = 0; y < pc::screen_height; ++y) {
        made.rows.push_back(0);
        const std::uint8_t* line = indices.data() + y * pc::screen_width;
        for (std::size_t x = 0; x < pc::screen_width; x += 2) {
            // The left pixel goes in the high half: indices 0x03 and 0x1A pack to 0x3A. Reading x
            // + 1 relies on an even screen width.
            made.rows.push_back(static_cast<std::uint8_t>((line[x] & 0x0F) << 4 | (line[x + 1] & 0x0F)));
        }
    }
    made.palette = palette;
    made.text = formats::frame_text(program, seed, frame, keys_text);
    return made;
}

std::vector<std::uint8_t> png_file(const picture& picture, std::span<const std::uint8_t> zlib_stream) {
    std::vector<std::uint8_t> out(png_signature.begin(), png_signature.end());
    std::vector<std::uint8_t> body;
    put_be32(body, pc::screen_width);
    put_be32(body, pc::screen_height);
    body.insert(body.end(), {4, 3, 0, 0, 0});  // four bits a pixel, indexed; deflate, no filter, not interlaced
    put_chunk(out, "IHDR", body);
    body.clear();
    for (const auto& colour : picture.palette) body.insert(body.end(), colour.begin(), colour.end());
    put_chunk(out, "PLTE", body);
    for (const auto& [key, text] : picture.text) {
        body.assign(key.begin(), key.end());
        // The zero byte separates keyword from text.
        body.push_back(0);
        body.insert(body.end(), text.begin(), text.end());
        put_chunk(out, "tEXt", body);
    }
    // The cuts fall anywhere in the stream, since readers join the IDAT bodies: 20000 bytes become
    // chunks of 8192, 8192 and 3616.
    for (std::size_t at = 0; at < zlib_stream.size(); at += image_chunk_bytes) {
        put_chunk(out, "IDAT", zlib_stream.subspan(at, std::min(image_chunk_bytes, zlib_stream.size() - at)));
    }
    put_chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> stored_zlib_stream(std::span<const std::uint8_t> data) {
    constexpr std::size_t most_stored = 65535;
    std::vector<std::uint8_t> out = {0x78, 0x01};  // deflate, a 32 KiB window; no compression asked for
    std::size_t at = 0;
    // The body runs once even for empty data, as the stream still needs a final block.
    do {
        const std::size_t length = std::min(most_stored, data.size() - at);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // A stored block repeats its length inverted, low byte first both times: length 5 is 05 00
        // FA FF.
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    // The checksum is of the uncompressed bytes, and unlike the block lengths goes high byte
    // first.
    put_be32(out, adler32(data));
    return out;
}

}  // namespace ifsdrift::web
