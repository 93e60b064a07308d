#include "animation/plotter.hpp"

#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "display/display.hpp"

namespace ifsdrift {
namespace {

// One coordinate of a map's image in 32-bit two's-complement arithmetic; the
// shift floors, as an arithmetic shift does.
std::int32_t apply(std::int32_t p, std::int32_t x, std::int32_t q, std::int32_t y, std::int32_t shift) {
    const auto sum = static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(x) +
                     static_cast<std::uint32_t>(q) * static_cast<std::uint32_t>(y);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> 12) +
                                     static_cast<std::uint32_t>(shift));
}

// What a step reads besides the table, all of it on the stack: each
// coefficient of the three maps for every possible table entry (map 1 for 1,
// map 2 for 2, map 0 for any other), so that the entry itself indexes them
// with no test.
struct step_constants {
    std::array<std::int32_t, 256> a, b, c, d, e, f;
};

void fill_step_constants(step_constants& k, const std::array<affine_map, 3>& maps) {
    for (std::size_t entry = 0; entry < 256; ++entry) {
        const affine_map& m = maps[entry == 1 || entry == 2 ? entry : 0];
        k.a[entry] = m.a;
        k.b[entry] = m.b;
        k.c[entry] = m.c;
        k.d[entry] = m.d;
        k.e[entry] = m.e;
        k.f[entry] = m.f;
    }
}

}  // namespace

// A frame walks the whole table at most: one entry a step.
static_assert(rand_table_entries == steps_per_frame);

namespace {

constexpr std::size_t screen_pixels = 640 * 480;
static_assert(screen_pixels == 8 * video_buffer_bytes);

// While a frame is plotted, every pixel's count is a byte of its own, so a
// point costs one saturating increment of one byte. Within each group of
// eight the bytes are in reverse order (pixel index ^ 7), so that byte j of a
// group holds the pixel whose bit in the planes is 1 << j. An invisible point
// is counted at index 0, which spares the step a branch: that pixel is in row
// 0, which is never lit, and its count is dropped at the end of the frame. A
// mark per block of 512 counts says which blocks may hold a point.
// All zero between frames; one per thread, since each thread may run a
// machine of its own.
constexpr std::size_t block_pixels = 512;
constexpr std::size_t screen_blocks = screen_pixels / block_pixels;
static_assert(screen_pixels % block_pixels == 0);

struct alignas(64) pixel_counts {
    std::array<std::uint8_t, screen_pixels> count;
    std::array<std::uint8_t, screen_blocks> marked;
};
// On the heap, taken by a thread's first frame: 300 KiB of static
// thread-local storage would be carved out of every thread's stack.
pixel_counts& thread_counts() {
    thread_local const std::unique_ptr<pixel_counts> counts = std::make_unique<pixel_counts>();
    return *counts;
}

// The next count after each, saturating at 7.
constexpr std::array<std::uint8_t, 8> next_count = {1, 2, 3, 4, 5, 6, 7, 7};

// Bit k of each count of a block to buffer k, 64 pixels (a cache line of
// counts) at a time. Lines with no point are skipped, since the buffers are
// zero on entry; the counts are left zero.
#if defined(__SSE2__)
void block_to_planes(std::uint8_t* block, const video_buffers& buffers, std::size_t offset) {
    std::uint8_t* const bit0 = buffers[0] + offset;
    std::uint8_t* const bit1 = buffers[1] + offset;
    std::uint8_t* const bit2 = buffers[2] + offset;
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t line = 0; line < block_pixels; line += 64) {
        auto* const at = reinterpret_cast<__m128i*>(block + line);
        __m128i v[4];
        for (int i = 0; i < 4; ++i) v[i] = _mm_load_si128(at + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) continue;
        for (int i = 0; i < 4; ++i) {
            // A count is at most 7: shifted left by 5, 6 and 7, its bits 2,
            // 1 and 0 in turn are the byte's sign, which movemask gathers
            // for 16 pixels.
            const __m128i by5 = _mm_slli_epi16(v[i], 5);
            const __m128i by6 = _mm_add_epi8(by5, by5);
            const __m128i by7 = _mm_add_epi8(by6, by6);
            const auto bits2 = static_cast<std::uint16_t>(_mm_movemask_epi8(by5));
            const auto bits1 = static_cast<std::uint16_t>(_mm_movemask_epi8(by6));
            const auto bits0 = static_cast<std::uint16_t>(_mm_movemask_epi8(by7));
            const std::size_t at_byte = line / 8 + 2 * i;
            std::memcpy(bit0 + at_byte, &bits0, 2);
            std::memcpy(bit1 + at_byte, &bits1, 2);
            std::memcpy(bit2 + at_byte, &bits2, 2);
            _mm_store_si128(at + i, zero);
        }
    }
}

// The same, 32 pixels a movemask, on processors that have AVX2.
[[gnu::target("avx2")]] void block_to_planes_avx2(std::uint8_t* block, const video_buffers& buffers,
                                                  std::size_t offset) {
    std::uint8_t* const bit0 = buffers[0] + offset;
    std::uint8_t* const bit1 = buffers[1] + offset;
    std::uint8_t* const bit2 = buffers[2] + offset;
    for (std::size_t line = 0; line < block_pixels; line += 64) {
        auto* const at = reinterpret_cast<__m256i*>(block + line);
        const __m256i v[2] = {_mm256_load_si256(at), _mm256_load_si256(at + 1)};
        const __m256i any = _mm256_or_si256(v[0], v[1]);
        if (_mm256_testz_si256(any, any)) continue;
        for (int i = 0; i < 2; ++i) {
            const __m256i by5 = _mm256_slli_epi16(v[i], 5);
            const __m256i by6 = _mm256_add_epi8(by5, by5);
            const __m256i by7 = _mm256_add_epi8(by6, by6);
            const auto bits2 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by5));
            const auto bits1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by6));
            const auto bits0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(by7));
            const std::size_t at_byte = line / 8 + 4 * i;
            std::memcpy(bit0 + at_byte, &bits0, 4);
            std::memcpy(bit1 + at_byte, &bits1, 4);
            std::memcpy(bit2 + at_byte, &bits2, 4);
            _mm256_store_si256(at + i, _mm256_setzero_si256());
        }
    }
}

using block_converter = void (*)(std::uint8_t*, const video_buffers&, std::size_t);

block_converter pick_block_converter() {
    return __builtin_cpu_supports("avx2") ? block_to_planes_avx2 : block_to_planes;
}
#else
void block_to_planes(std::uint8_t* block, const video_buffers& buffers, std::size_t offset) {
    for (std::size_t group = 0; group < block_pixels; group += 8, ++offset) {
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint8_t bits = 0;
            for (std::size_t j = 0; j < 8; ++j) bits |= static_cast<std::uint8_t>(((block[group + j] >> k) & 1u) << j);
            buffers[k][offset] = bits;
        }
    }
    std::memset(block, 0, block_pixels);
}

using block_converter = void (*)(std::uint8_t*, const video_buffers&, std::size_t);

block_converter pick_block_converter() { return block_to_planes; }
#endif

// The marked blocks to the buffers; the counts and marks are left zero.
void counts_to_planes(pixel_counts& counts, const video_buffers& buffers) {
    static const block_converter convert = pick_block_converter();
    counts.count[0] = 0;  // the invisible points'
    for (std::size_t block = 0; block < screen_blocks; ++block) {
        if (counts.marked[block] == 0) continue;
        counts.marked[block] = 0;
        convert(counts.count.data() + block * block_pixels, buffers, block * block_pixels / 8);
    }
}

}  // namespace

// No step branches but on the budget: the map is chosen by indexing (the
// entries are random), and an invisible point goes to index 0
// (points enter and leave the window too often for a branch on it to be
// well predicted).
void plot_points(std::span<const std::uint8_t, rand_table_entries> rand_table, const video_buffers& buffers,
                 const std::array<affine_map, 3>& maps) {
    step_constants k;
    fill_step_constants(k, maps);
    pixel_counts& counts = thread_counts();
    std::uint8_t* const count = counts.count.data();
    std::uint8_t* const marked = counts.marked.data();
    std::int32_t x = 400;
    std::int32_t y = 400;
    std::uint32_t budget = point_budget;
    // One step; true at the point that exhausts the budget.
    const auto step = [&](std::uint8_t entry) {
        const std::int32_t next_x = apply(k.a[entry], x, k.b[entry], y, k.e[entry]);
        const std::int32_t next_y = apply(k.c[entry], x, k.d[entry], y, k.f[entry]);
        x = next_x;
        y = next_y;
        // Column = x + 320 and row = y + 240; visible for columns 1 ... 639
        // and rows 1 ... 479. Both differences are negative (in 64 bits,
        // where they cannot wrap) exactly when the point is visible; the sign
        // of their AND is then a mask of all ones, which budgets the point
        // and picks its count.
        const std::uint32_t column = static_cast<std::uint32_t>(x) + 320u;
        const std::uint32_t row = static_cast<std::uint32_t>(y) + 240u;
        const std::int64_t inside = (std::int64_t{column - 1u} - 639) & (std::int64_t{row - 1u} - 479);
        const auto visible = static_cast<std::uint32_t>(inside >> 63);
        budget += visible;
        if (budget == 0) return true;
        // row * 640 + column, with the offsets folded into one constant.
        const std::uint32_t pixel =
            (static_cast<std::uint32_t>(y) * 640u + static_cast<std::uint32_t>(x) + (240u * 640u + 320u)) ^ 7u;
        const std::uint32_t index = pixel & visible;
        count[index] = next_count[count[index]];
        marked[index / block_pixels] = 1;
        return false;
    };
    // Two steps a round: half the loop's own instructions.
    static_assert(rand_table_entries % 2 == 0);
    for (std::size_t s = 0; s < rand_table_entries; s += 2) {
        if (step(rand_table[s]) || step(rand_table[s + 1])) break;
    }
    counts_to_planes(counts, buffers);
}

void plot_attractor(pc::machine& pc, std::span<const std::uint8_t, rand_table_entries> rand_table,
                    const video_buffers& buffers, affine_map map0, affine_map map1, affine_map map2) {
    plot_points(rand_table, buffers, {map0, map1, map2});
    std::uint8_t* const bit0 = buffers[0];
    std::uint8_t* const bit1 = buffers[1];
    std::uint8_t* const bit2 = buffers[2];
    display_upload(pc, 2, std::span<const std::uint8_t, video_buffer_bytes>(bit2, video_buffer_bytes));
    display_upload(pc, 1, std::span<const std::uint8_t, video_buffer_bytes>(bit1, video_buffer_bytes));
    display_upload(pc, 0, std::span<const std::uint8_t, video_buffer_bytes>(bit0, video_buffer_bytes));
    std::memset(bit0, 0, video_buffer_bytes);
    std::memset(bit1, 0, video_buffer_bytes);
    std::memset(bit2, 0, video_buffer_bytes);
}

}  // namespace ifsdrift
