#include "hosts/common/recording/screen_crc.hpp"

#include "hosts/common/recording/crc32.hpp"
#include "machine/host_cpu.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define IFSDRIFT_SCREEN_CRC_AVX2 1
#endif

// The CRC goes a chunk (64 pixels, 64 index bytes) at a time, from the plane
// bytes themselves: the CRC's register is linear over GF(2) in the register
// before and in the data, and each index byte is the OR (here also the XOR) of
// one bit from each plane. So the register after a chunk is the image of the
// register before it (64 zero bytes' worth of shifting: four look-ups) XOR
// one look-up for each of the chunk's 32 plane bytes (what that byte alone
// contributes at its place in the chunk). The screen is never expanded to
// indices, and a run of chunks that are zero in every plane, which is most of
// a screen, only shifts the register: crc32_zeros, a few look-ups a run.
namespace ifsdrift::recording {
namespace {

constexpr std::size_t chunk_pixels = chunk_bytes * 8;
constexpr std::size_t packed_chunk_bytes = chunk_bytes * pc::plane_count;  // plane 0's eight bytes first
static_assert(screen_chunks % 64 == 0, "the chunk map has no partial word");

// The register as the CRC keeps it between bytes: crc32_update's value is its
// complement.
std::uint32_t register_after(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
    return ~portable_crc32_update(~reg, data, size);
}

struct chunk_tables {
    using byte_images = std::array<std::uint32_t, 256>;
    std::array<byte_images, 4> shift{};                          // [register byte]
    std::array<std::array<byte_images, chunk_bytes>, pc::plane_count> plane_byte{};  // [plane][group]
    // For the carry-less route: x^(512 m) modulo the polynomial, the shift
    // over m chunks, as a register value; and the register that a blank
    // screen leaves from the start.
    std::array<std::uint32_t, screen_chunks> chunks_shift{};
    std::uint32_t blank_screen = 0;
};

// A linear map's images of the 256 values of a byte, from the images of its
// eight bits.
void fill_from_bits(chunk_tables::byte_images& images, const std::array<std::uint32_t, 8>& bit_images) {
    images[0] = 0;
    for (unsigned value = 1; value < 256; ++value) {
        images[value] = images[value & (value - 1)] ^ bit_images[std::countr_zero(value)];
    }
}

chunk_tables make_chunk_tables() {
    chunk_tables tables;
    const std::array<std::uint8_t, chunk_pixels> zeros{};
    for (int byte = 0; byte < 4; ++byte) {
        std::array<std::uint32_t, 8> bits{};
        for (int bit = 0; bit < 8; ++bit) bits[bit] = register_after(1u << (8 * byte + bit), zeros.data(), zeros.size());
        fill_from_bits(tables.shift[byte], bits);
    }
    for (int plane = 0; plane < pc::plane_count; ++plane) {
        for (std::size_t group = 0; group < chunk_bytes; ++group) {
            std::array<std::uint32_t, 8> bits{};
            for (int bit = 0; bit < 8; ++bit) {
                // Bit 7 is the group's leftmost pixel, its first index byte.
                std::array<std::uint8_t, chunk_pixels> indices{};
                indices[group * 8 + (7 - bit)] = static_cast<std::uint8_t>(1 << plane);
                bits[bit] = register_after(0, indices.data(), indices.size());
            }
            fill_from_bits(tables.plane_byte[plane][group], bits);
        }
    }
    std::uint32_t power = 1u << 31;  // x^0
    for (std::uint32_t& shift : tables.chunks_shift) {
        shift = power;
        power = register_after(power, zeros.data(), zeros.size());
    }
    tables.blank_screen = ~crc32_zeros(0, screen_chunks * chunk_pixels);
    return tables;
}

const chunk_tables& tables() {
    static const chunk_tables made = make_chunk_tables();
    return made;
}

// What a chunk whose plane p bytes are at bytes[p] adds to the register, were
// the register zero before it.
inline std::uint32_t chunk_part(const chunk_tables& t, const pc::plane_pointers& bytes) {
    // A plane's eight bytes in one load, taken apart in registers: fewer
    // loads, which the look-ups already keep busy. Group g is at byte g in
    // memory order.
    auto plane_part = [&](int p) {
        std::uint64_t w;
        std::memcpy(&w, bytes[p], sizeof w);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        const auto& images = t.plane_byte[p];
        auto at = [w](int g) { return static_cast<std::uint8_t>(w >> (8 * g)); };
        return (images[0][at(0)] ^ images[1][at(1)]) ^ (images[2][at(2)] ^ images[3][at(3)]) ^
               ((images[4][at(4)] ^ images[5][at(5)]) ^ (images[6][at(6)] ^ images[7][at(7)]));
    };
    std::uint32_t part = plane_part(0) ^ plane_part(1) ^ plane_part(2);
    // This program never draws in plane 3; another could.
    std::uint64_t plane_3;
    std::memcpy(&plane_3, bytes[3], sizeof plane_3);
    if (plane_3 != 0) part ^= plane_part(3);
    return part;
}

// The register after one chunk of 64 zero bytes.
inline std::uint32_t shifted(const chunk_tables& t, std::uint32_t reg) {
    return (t.shift[0][reg & 0xFF] ^ t.shift[1][(reg >> 8) & 0xFF]) ^
           (t.shift[2][(reg >> 16) & 0xFF] ^ t.shift[3][reg >> 24]);
}

void nonzero_chunks_portable(const pc::plane_pointers& planes, chunk_map& map) {
    for (std::size_t chunk = 0; chunk < screen_chunks; ++chunk) {
        std::uint64_t bits = 0;
        for (const std::uint8_t* plane : planes) {
            std::uint64_t word = 0;
            std::memcpy(&word, plane + chunk * chunk_bytes, sizeof word);
            bits |= word;
        }
        map[chunk / 64] |= std::uint64_t{bits != 0} << (chunk % 64);
    }
}

#if defined(IFSDRIFT_SCREEN_CRC_AVX2)
// Four chunks a vector, one mask bit each.
[[gnu::target("avx2")]] void nonzero_chunks_avx2(const pc::plane_pointers& planes, chunk_map& map) {
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t chunk = 0; chunk < screen_chunks; chunk += 4) {
        const std::size_t offset = chunk * chunk_bytes;
        __m256i bits = zero;
        for (const std::uint8_t* plane : planes) {
            bits = _mm256_or_si256(bits, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane + offset)));
        }
        const int zero_chunks = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(bits, zero)));
        map[chunk / 64] |= std::uint64_t(~zero_chunks & 0xF) << (chunk % 64);
    }
}
#endif

chunk_map nonzero_chunks(const pc::plane_pointers& planes) {
    chunk_map map{};
    switch (pc::chosen_vector_path()) {
#if defined(IFSDRIFT_SCREEN_CRC_AVX2)
    case pc::vector_path::avx2: nonzero_chunks_avx2(planes, map); break;
#endif
    default: nonzero_chunks_portable(planes, map); break;
    }
    return map;
}

// The first chunk from `from` on that is (set) or is not (!set) in the map.
std::size_t next_chunk(const chunk_map& map, std::size_t from, bool set) {
    while (from < screen_chunks) {
        const std::uint64_t word = (set ? map[from / 64] : ~map[from / 64]) & (~std::uint64_t{0} << (from % 64));
        if (word != 0) return from / 64 * 64 + static_cast<std::size_t>(std::countr_zero(word));
        from = (from / 64 + 1) * 64;
    }
    return screen_chunks;
}

// The screen's CRC from the map of its non-zero chunks; bytes_of(chunk, kept)
// gives the plane bytes of the screen's chunk `chunk`, the kept-th non-zero one.
// The register goes from chunk to chunk; a run of zero chunks only shifts it.
template <typename bytes_of_chunk>
std::uint32_t crc_by_chain(const chunk_map& nonzero, bytes_of_chunk bytes_of) {
    const chunk_tables& t = tables();
    std::uint32_t reg = ~0u;
    std::size_t kept = 0;
    for (std::size_t chunk = 0; chunk < screen_chunks;) {
        const std::size_t start = next_chunk(nonzero, chunk, true);
        if (start > chunk) reg = ~crc32_zeros(~reg, (start - chunk) * chunk_pixels);
        const std::size_t end = next_chunk(nonzero, start, false);
        for (std::size_t c = start; c < end; ++c, ++kept) reg = shifted(t, reg) ^ chunk_part(t, bytes_of(c, kept));
        chunk = end;
    }
    return ~reg;
}

#if defined(IFSDRIFT_SCREEN_CRC_AVX2)
// The same with no chain at all: the register at the end is the blank
// screen's XOR each non-zero chunk's part shifted over the chunks after it,
// and that shift is a carry-less multiply by x^(512 m). The products are
// summed unreduced and reduced once: a multiply a chunk, nothing for the
// background, and every chunk's work independent of the others'.
template <typename bytes_of_chunk>
[[gnu::target("avx2,pclmul")]] std::uint32_t crc_by_products(const chunk_map& nonzero, bytes_of_chunk bytes_of) {
    const chunk_tables& t = tables();
    __m128i sum = _mm_setzero_si128();
    std::size_t kept = 0;
    for (std::size_t word = 0; word < nonzero.size(); ++word) {
        for (std::uint64_t bits = nonzero[word]; bits != 0; bits &= bits - 1, ++kept) {
            const std::size_t chunk = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const __m128i part = _mm_cvtsi32_si128(static_cast<int>(chunk_part(t, bytes_of(chunk, kept))));
            const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(t.chunks_shift[screen_chunks - 1 - chunk]));
            sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(part, shift, 0));
        }
    }
    // With x^0 at the top bit of each factor, the 63-bit product has x^0 at
    // bit 62: one more shift puts it at bit 63. Its high half is then a
    // register value already; the low half, the terms of x^32 to x^63, is
    // that register value times x^32, four zero bytes' worth of shifting.
    const std::uint64_t product = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) << 1;
    const std::uint8_t zeros[4] = {};
    const std::uint32_t reduced = static_cast<std::uint32_t>(product >> 32) ^
                                  register_after(static_cast<std::uint32_t>(product), zeros, sizeof zeros);
    return ~(t.blank_screen ^ reduced);
}
#endif

template <typename bytes_of_chunk>
std::uint32_t crc_of_chunks(const chunk_map& nonzero, bytes_of_chunk bytes_of) {
#if defined(IFSDRIFT_SCREEN_CRC_AVX2)
    // Every processor with AVX2 has the carry-less multiply, but ask all the same.
    if (pc::chosen_vector_path() == pc::vector_path::avx2 && pc::has_carryless_multiply()) {
        return crc_by_products(nonzero, bytes_of);
    }
#endif
    return crc_by_chain(nonzero, bytes_of);
}

}  // namespace

std::uint32_t screen_crc32(const pc::plane_pointers& planes) {
    return crc_of_chunks(nonzero_chunks(planes), [&planes](std::size_t chunk, std::size_t) {
        const std::size_t offset = chunk * chunk_bytes;
        return pc::plane_pointers{planes[0] + offset, planes[1] + offset, planes[2] + offset, planes[3] + offset};
    });
}

packed_screen::packed_screen()
    : bytes_(make_line_aligned_bytes(screen_chunks * packed_chunk_bytes)) {}

void packed_screen::pack(const pc::plane_pointers& planes) {
    nonzero_ = nonzero_chunks(planes);
    const pc::plane_pointers from = planes;
    std::uint8_t* to = bytes_.get();
    for (std::size_t word = 0; word < nonzero_.size(); ++word) {
        for (std::uint64_t bits = nonzero_[word]; bits != 0; bits &= bits - 1, to += packed_chunk_bytes) {
            const std::size_t offset = (word * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * chunk_bytes;
#if defined(__SSE2__)
            // The packed bytes were last read by the thread that takes the
            // CRC, on another core: stores that go around the cache, whole
            // lines one after another, spare fetching each line back first.
            auto two_planes = [&](int p) {
                return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[p] + offset)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from[p + 1] + offset)));
            };
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), two_planes(0));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), two_planes(2));
#else
            for (int p = 0; p < pc::plane_count; ++p) std::memcpy(to + p * chunk_bytes, from[p] + offset, chunk_bytes);
#endif
        }
    }
#if defined(__SSE2__)
    _mm_sfence();  // before the screen is handed to another thread
#endif
    kept_ = static_cast<std::size_t>(to - bytes_.get()) / packed_chunk_bytes;
}

std::uint32_t packed_screen::crc32() const {
    const std::uint8_t* bytes = bytes_.get();
    return crc_of_chunks(nonzero_, [bytes](std::size_t, std::size_t kept) {
        const std::uint8_t* chunk = bytes + kept * packed_chunk_bytes;
        return pc::plane_pointers{chunk, chunk + chunk_bytes, chunk + 2 * chunk_bytes, chunk + 3 * chunk_bytes};
    });
}

void screen_snapshot::take(const pc::vga_adapter& vga) {
    if (taken_ && vga.generation() == generation_) return;
    const pc::plane_pointers screen = pc::screen_planes(vga);
    for (int p = 0; p < pc::plane_count; ++p) {
        std::memcpy(planes_.data() + p * pc::screen_plane_bytes, screen[p], pc::screen_plane_bytes);
    }
    generation_ = vga.generation();
    taken_ = true;
}

std::uint32_t screen_snapshot::crc32() const { return screen_crc32(pc::screen_planes(planes_)); }

}  // namespace ifsdrift::recording
