#include "animation/plane_gathering.hpp"

#include <bit>
#include <cstring>
#include <memory>

#include "machine/byte_vectors.hpp"

namespace ifsdrift {
namespace {

static_assert(pc::screen_pixels == 8 * pc::screen_plane_bytes);
static_assert(pc::screen_pixels % (8 * pixels_per_line) == 0);
static_assert(line_count <= 65536);

// One line of counts to the buffers, the line left zero; false, and
// nothing written, if it has no point. Groups of eight pixels with no point
// are not written, since the buffers are zero on entry.
bool line_to_planes_portable(std::uint8_t* line_counts, std::size_t line, const video_buffers& buffers) {
    constexpr std::size_t groups = pixels_per_line / 8;
    std::array<std::uint64_t, groups> eight;
    std::memcpy(eight.data(), line_counts, pixels_per_line);
    std::uint64_t any = 0;
    for (const std::uint64_t e : eight) any |= e;
    if (any == 0) return false;
    // Bit k of each of a group's eight counts, at bit 8j for pixel j (on a
    // little-endian machine; 8 (7 - j) on a big-endian one), times this
    // constant lands at bit 63 - j with no two products on one bit: the
    // group's byte of buffer k is the top byte.
    constexpr std::uint64_t to_top_byte =
        std::endian::native == std::endian::little ? 0x8040201008040201u : 0x0102040810204080u;
    constexpr std::uint64_t low_bits = 0x0101010101010101u;
    for (std::size_t group = 0; group < groups; ++group) {
        const std::uint64_t e = eight[group];
        if (e == 0) continue;
        const std::size_t offset = line * groups + group;
        for (std::size_t k = 0; k < 3; ++k) {
            buffers[k][offset] = static_cast<std::uint8_t>(((e >> k) & low_bits) * to_top_byte >> 56);
        }
    }
    std::memset(line_counts, 0, pixels_per_line);
    return true;
}

#if defined(IFSDRIFT_BYTE_VECTORS)
// The same, a vector of pixels at a time (32 natively, 16 on the page): a
// count is at most 7, so its 16-bit word shifted left by 5, 6 and 7 has its
// bits 2, 1 and 0 in turn at each byte's top bit, which sign_bits gathers
// (what a shift carries into the next byte stays below that byte's top bit).
// Natively it earns its place by the whole frame: 20 to 25 % less time than
// the portable path where the attractor lies inside the window (seeds 48 and
// 246, bench/10-core.sh with IFSDRIFT_VECTOR_PATH=portable); on the page, by
// the instructions a frame (bench/45-web-instructions.sh).
IFSDRIFT_VECTOR_CODE [[gnu::always_inline]] inline bool line_has_points(const std::uint8_t* line_counts) {
    namespace bv = pc::byte_vectors;
    bv::bytes any{};
    for (std::size_t i = 0; i < pixels_per_line / bv::width; ++i) any |= bv::load(line_counts + i * bv::width);
    return !bv::all_zero(any);
}

// A line with a point to the buffers, the line left zero.
IFSDRIFT_VECTOR_CODE [[gnu::always_inline]] inline void line_to_planes_vector(std::uint8_t* line_counts, std::size_t line,
                                                const video_buffers& buffers) {
    namespace bv = pc::byte_vectors;
    constexpr std::size_t bytes_out = bv::width / 8;
    // In locals: a store through a byte pointer could otherwise change them.
    std::uint8_t* const out[3] = {buffers[0] + line * (pixels_per_line / 8), buffers[1] + line * (pixels_per_line / 8),
                                  buffers[2] + line * (pixels_per_line / 8)};
    for (std::size_t i = 0; i < pixels_per_line / bv::width; ++i) {
        // Pixel j of a group at byte 7 - j, so that it lands at bit 0x80 >> j.
        const auto reversed = reinterpret_cast<bv::words>(bv::reverse_each_eight(bv::load(line_counts + i * bv::width)));
        const std::uint32_t bits[3] = {bv::sign_bits(reinterpret_cast<bv::bytes>(reversed << 7)),
                                       bv::sign_bits(reinterpret_cast<bv::bytes>(reversed << 6)),
                                       bv::sign_bits(reinterpret_cast<bv::bytes>(reversed << 5))};
        for (std::size_t k = 0; k < 3; ++k) std::memcpy(out[k] + i * bytes_out, &bits[k], bytes_out);
        bv::store(line_counts + i * bv::width, bv::bytes{});
    }
}

// The lines without a point, most of the screen's, are passed over in a
// loop of their own: on the page, 4.5 % of a frame's instructions fewer than
// testing each in the loop that converts.
IFSDRIFT_VECTOR_CODE void lines_to_planes_vector(pixel_counts& counts, const video_buffers& buffers) {
    std::uint8_t* const count = counts.count.data();
    std::size_t written = 0;
    for (std::size_t line = 0;; ++line) {
        while (line < line_count && !line_has_points(count + line * pixels_per_line)) ++line;
        if (line == line_count) break;
        line_to_planes_vector(count + line * pixels_per_line, line, buffers);
        counts.written[written++] = static_cast<std::uint16_t>(line);
    }
    counts.written_lines = written;
}
#endif

// Every line to the buffers, the lines written kept in counts.written.
void lines_to_planes_portable(pixel_counts& counts, const video_buffers& buffers) {
    std::size_t written = 0;
    for (std::size_t line = 0; line < line_count; ++line) {
        if (line_to_planes_portable(counts.count.data() + line * pixels_per_line, line, buffers)) {
            counts.written[written++] = static_cast<std::uint16_t>(line);
        }
    }
    counts.written_lines = written;
}

using lines_converter = void (*)(pixel_counts&, const video_buffers&);

lines_converter chosen_converter() {
#if defined(IFSDRIFT_BYTE_VECTORS)
    if (pc::uses_byte_vectors()) return lines_to_planes_vector;
#endif
    return lines_to_planes_portable;
}

}  // namespace

// On the heap: 300 KiB of static thread-local storage would be carved out of
// every thread's stack.
pixel_counts& thread_pixel_counts() {
    thread_local const std::unique_ptr<pixel_counts> counts = std::make_unique<pixel_counts>();
    return *counts;
}

void gather_planes(pixel_counts& counts, const video_buffers& buffers) {
    counts.count[0] = 0;  // the invisible points'
    chosen_converter()(counts, buffers);
}

void clear_gathered(pixel_counts& counts, const video_buffers& buffers) {
    for (std::size_t i = 0; i < counts.written_lines; ++i) {
        const std::size_t at_byte = counts.written[i] * (pixels_per_line / 8);
        for (std::uint8_t* buffer : buffers) std::memset(buffer + at_byte, 0, pixels_per_line / 8);
    }
    counts.written_lines = 0;
}

}  // namespace ifsdrift
