#include "hosts/common/formats/png_file.hpp"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/outside_text.hpp"

namespace ifsdrift::formats {
namespace {

// Pictures sent over a link are deflated this hard: a screen at scale 2 in
// about 2 ms, 7 % above zlib's level 9 (which takes ten times as long) and 45 %
// below zlib's level 1. Level 7 is 3 % smaller again for 40 % more time;
// the levels below 6 save little time, as every level reads every byte.
constexpr int sent_picture_level = 6;

// Lives in the encoding function's frame and is reached through libpng's error pointer, so the
// message outlasts the jump.
struct png_failure {
    std::string message;
};

// libpng requires that an error handler does not return, hence the jump to the encoder's setjmp.
// The message is copied first, because the jump ends the libpng calls that supplied it.
void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    failure->message = message;
    png_longjmp(png, 1);
}

// Does nothing on purpose: with a null handler libpng would print its warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// libpng and zlib ask for the same few blocks (the write struct, deflate's
// window and tables, the row buffers) at every file. Freed blocks wait here
// for the next file of the same thread instead of going back to malloc,
// which would hand the large ones back to the kernel and have it interrupt
// every other thread of the process to forget them.
class block_cache {
public:
    block_cache() = default;
    // A copy would hold the same pointers, and both destructors would free them.
    block_cache(const block_cache&) = delete;
    block_cache& operator=(const block_cache&) = delete;
    ~block_cache() {
        // Walks all sixteen slots, not just the filled ones; an empty slot holds null, which free
        // ignores.
        for (const block& kept : kept_) std::free(kept.memory);
    }

    void* take(std::size_t size) {
        for (std::size_t i = 0; i < kept_count_; ++i) {
            // The size must match exactly. A kept block still has its size in its header from when
            // it was first allocated, so nothing is rewritten on reuse.
            if (kept_[i].size == size) {
                void* memory = kept_[i].memory;
                // The last kept block fills the gap, so the filled slots stay contiguous. The slot
                // it left must then be cleared, or the destructor would free a block that is
                // listed twice or is in use.
                kept_[i] = kept_[--kept_count_];
                kept_[kept_count_] = {};
                return static_cast<char*>(memory) + header_bytes;
            }
        }
        // With 16 header bytes, a request for 100 bytes allocates 116 and libpng gets the address
        // 16 bytes in. Such a pointer must come back through give_back, since free would not
        // recognise it.
        void* memory = std::malloc(size + header_bytes);
        if (memory == nullptr) return nullptr;
        std::memcpy(memory, &size, sizeof size);
        return static_cast<char*>(memory) + header_bytes;
    }

    void give_back(void* pointer) {
        if (pointer == nullptr) return;
        void* memory = static_cast<char*>(pointer) - header_bytes;
        std::size_t size = 0;
        std::memcpy(&size, memory, sizeof size);
        // With every slot taken the block goes back to malloc, which bounds what a thread holds on
        // to.
        if (kept_count_ == kept_.size()) {
            std::free(memory);
            return;
        }
        kept_[kept_count_++] = {size, memory};
    }

private:
    // Keeps malloc's alignment for what follows the size.
    static constexpr std::size_t header_bytes = alignof(std::max_align_t);
    struct block {
        std::size_t size = 0;
        void* memory = nullptr;
    };
    // Slots below kept_count_ hold free blocks; those from it onwards are empty.
    std::array<block, 16> kept_{};
    std::size_t kept_count_ = 0;
};

// One cache for each thread, so no lock is needed. An encoder creates and destroys its libpng
// structs within one call, so blocks return to the cache they came from.
thread_local block_cache png_blocks;

png_voidp take_block(png_structp, png_alloc_size_t size) { return png_blocks.take(size); }
void give_back_block(png_structp, png_voidp pointer) { png_blocks.give_back(pointer); }

// Two pixels a byte, the left one in the high nibble; eight pixels at a
// time in a 64-bit word (bytes is even: a row is 640 x scale pixels).
void pack_row(const std::uint8_t* line, std::size_t bytes, png_byte* row) {
    constexpr std::uint64_t low_nibbles = 0x000F000F000F000F;
    std::size_t i = 0;
    // Each round reads eight pixels and writes four bytes, so the bound keeps both within their
    // rows.
    for (; i + 4 <= bytes; i += 4) {
        std::uint64_t pixels = 0;
        std::memcpy(&pixels, line + 2 * i, sizeof pixels);
        if constexpr (std::endian::native == std::endian::big) pixels = __builtin_bswap64(pixels);
        // Each 16-bit lane: left << 4 | right, then the lanes' low bytes together.
        std::uint64_t pairs = (pixels & low_nibbles) << 4 | (pixels >> 8 & low_nibbles);
        // Pixels 1 to 8 give the lanes 0x0078005600340012; this step joins neighbours into
        // 0x0000785600003412, and the next into 0x78563412, stored low byte first as 12 34 56 78.
        pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFF;
        pairs = (pairs | pairs >> 16) & 0xFFFFFFFF;
        const std::uint32_t packed = static_cast<std::uint32_t>(pairs);
        const std::uint32_t in_order = std::endian::native == std::endian::big ? __builtin_bswap32(packed) : packed;
        std::memcpy(row + i, &in_order, sizeof in_order);
    }
    // Takes the up to three bytes that do not fill a word: a 10-pixel row has five, four packed
    // above and one here. Indices above 15 lose their high bits on both paths.
    for (; i < bytes; ++i) row[i] = static_cast<png_byte>((line[2 * i] & 0x0F) << 4 | (line[2 * i + 1] & 0x0F));
}

// Everything that libpng touches between setjmp and longjmp lives here, with
// no destructors to skip.
std::string encode(std::FILE* file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                   const rgb_palette& palette, std::span<png_text> chunks, int scale) {
    png_failure failure;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning, nullptr,
                                                take_block, give_back_block);
    if (png == nullptr) return "out of memory";
    png_infop info = png_create_info_struct(png);
    // Room for the widest row: 640 x 16 pixels at two a byte, 5120 bytes.
    std::array<png_byte, pc::screen_width * max_scale / 2> row{};
    // setjmp returns 0 at first, and non-zero when on_png_error jumps back, so this branch cleans
    // up for every later libpng failure. Objects with destructors must not be created below it, as
    // the jump would skip them.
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
    // libpng copies the strings here, and png_write_info below writes them ahead of the pixels.
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
    png_write_info(png, info);
    std::array<std::uint8_t, pc::screen_width * max_scale> wide{};
    for (int y = 0; y < pc::screen_height; ++y) {
        const std::uint8_t* line = indices.data() + static_cast<std::size_t>(y) * pc::screen_width;
        if (scale > 1) line = widen_row(line, pc::screen_width, scale, wide.data());
        pack_row(line, static_cast<std::size_t>(pc::screen_width * scale) / 2, row.data());
        // The row is widened and packed once, then written scale times for the height: at scale 3,
        // 1920 pixels become 960 bytes, written three times.
        for (int copy = 0; copy < scale; ++copy) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + size);
}

// Must be given although memory needs no flushing: for a null function libpng falls back to one
// that treats the io pointer as a FILE.
void no_flush(png_structp) {}

// libdeflate's compressor at the level of pictures sent over a link, made
// once a thread (it holds its tables, a few hundred KiB).
class picture_compressor {
public:
    picture_compressor() : compressor_(libdeflate_alloc_compressor(sent_picture_level)) {}
    ~picture_compressor() { libdeflate_free_compressor(compressor_); }
    picture_compressor(const picture_compressor&) = delete;
    picture_compressor& operator=(const picture_compressor&) = delete;

    // Deflated in the zlib format; empty when out of memory.
    std::span<const std::uint8_t> compress(std::span<const std::uint8_t> rows) {
        if (compressor_ == nullptr) return {};
        // Grown only, never cut to the result: a vector grown again would
        // clear the room it gains, the size of a picture, every time.
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, rows.size());
        if (out_.size() < bound) out_.resize(bound);
        return std::span(out_).first(libdeflate_zlib_compress(compressor_, rows.data(), rows.size(), out_.data(), out_.size()));
    }

private:
    libdeflate_compressor* compressor_;
    std::vector<std::uint8_t> out_;
};

// libpng writes the container around data that libdeflate deflated: it
// compresses harder than zlib at the same cost. deflated is made before
// setjmp so that no destructor is skipped.
std::string encode_in_memory(std::vector<std::uint8_t>& bytes, int width, int height, bool nibbles,
                             std::span<const png_color> colours, std::span<const std::uint8_t> deflated) {
    png_failure failure;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning, nullptr,
                                                take_block, give_back_block);
    if (png == nullptr) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return failure.message.empty() ? "out of memory" : failure.message;
    }
    png_set_write_fn(png, &bytes, append_bytes, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), nibbles ? 4 : 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    static constexpr png_byte idat[5] = "IDAT", iend[5] = "IEND";
    png_write_chunk(png, idat, deflated.data(), deflated.size());
    png_write_chunk(png, iend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace

std::string encode_png(std::FILE* file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                       const rgb_palette& palette, const text_chunks& text, int scale) {
    // The row buffers in encode are sized for max_scale, so a larger scale must not get through.
    if (scale < 1 || scale > max_scale) return "scale " + std::to_string(scale) + " is out of range";
    // Built here rather than in encode, where a jump could skip the vector's destructor. The
    // entries point into text's strings, which must stay unchanged until encode returns.
    std::vector<png_text> chunks(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(text[i].first.c_str());
        chunks[i].text = const_cast<char*>(text[i].second.c_str());
    }
    return encode(file, indices, palette, chunks, scale);
}

std::size_t png_row_bytes(int width, bool nibbles) {
    return 1 + (nibbles ? static_cast<std::size_t>(width + 1) / 2 : static_cast<std::size_t>(width));
}

void pack_png_row(const std::uint8_t* line, int width, bool nibbles, std::uint8_t* row) {
    row[0] = PNG_FILTER_VALUE_NONE;
    if (!nibbles) {
        std::memcpy(row + 1, line, static_cast<std::size_t>(width));
        return;
    }
    pack_row(line, static_cast<std::size_t>(width) / 2, row + 1);
    if (width % 2 != 0) row[png_row_bytes(width, true) - 1] = static_cast<png_byte>((line[width - 1] & 0x0F) << 4);
}

std::string encode_png_rows(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> rows, int width, int height,
                            std::span<const std::array<std::uint8_t, 3>> colours) {
    if (colours.empty() || colours.size() > 256) return std::to_string(colours.size()) + " colours cannot be indexed";
    const bool nibbles = colours.size() <= 16;
    if (width < 1 || height < 1 || rows.size() != png_row_bytes(width, nibbles) * static_cast<std::size_t>(height)) {
        return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs as many rows";
    }
    std::vector<png_color> entries(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) entries[i] = {colours[i][0], colours[i][1], colours[i][2]};
    bytes.clear();
    thread_local picture_compressor compressor;
    const std::span<const std::uint8_t> deflated = compressor.compress(rows);
    if (deflated.empty()) return "out of memory";
    return encode_in_memory(bytes, width, height, nibbles, entries, deflated);
}

std::string encode_png(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> indices, int width, int height,
                       std::span<const std::array<std::uint8_t, 3>> colours) {
    if (width < 1 || height < 1 || indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs as many indices";
    }
    if (colours.empty() || colours.size() > 256) return std::to_string(colours.size()) + " colours cannot be indexed";
    const bool nibbles = colours.size() <= 16;
    const std::size_t row_bytes = png_row_bytes(width, nibbles);
    thread_local std::vector<std::uint8_t> rows;
    rows.resize(row_bytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        pack_png_row(indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, nibbles,
                     rows.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    return encode_png_rows(bytes, rows, width, height, colours);
}

std::string encode_png(output_file& file, std::span<const std::uint8_t, pc::screen_pixels> indices,
                       const rgb_palette& palette, const text_chunks& text, int scale) {
    std::string error = encode_png(file.stream(), indices, palette, text, scale);
    if (error.empty()) return {};
    file.abandon();
    return "cannot write " + file.path() + ": " + error;
}

std::string write_png(const std::string& path, std::span<const std::uint8_t, pc::screen_pixels> indices,
                      const rgb_palette& palette, const text_chunks& text, int scale, const std::string& shown) {
    output_file file;
    if (std::string error = file.create(path, output_kind::made_up_name, shown); !error.empty()) return error;
    if (std::string error = encode_png(file, indices, palette, text, scale); !error.empty()) return error;
    return file.commit();
}

}  // namespace ifsdrift::formats
