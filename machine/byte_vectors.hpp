// Vectors of bytes in GCC's and Clang's vector extensions: one source for a
// site's vector path, compiled to AVX2 natively and to WebAssembly SIMD on
// the page. Only what the extensions cannot say (a byte's top bits gathered
// into a word, a test for all zero) is spelled for each; everything else is
// plain vector arithmetic that both compilers turn into the machine's own.
//
// Natively the path runs only where the processor has AVX2 (a function of it
// is marked IFSDRIFT_VECTOR_CODE, which compiles it for AVX2, and is called
// only when uses_byte_vectors() says so); on the page it always runs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/host_cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define IFSDRIFT_BYTE_VECTORS 1
#define IFSDRIFT_VECTOR_CODE [[gnu::target("avx2")]]
#elif defined(__wasm_simd128__)
#define IFSDRIFT_BYTE_VECTORS 1
#define IFSDRIFT_VECTOR_CODE
#endif

namespace ifsdrift::pc {

#if defined(IFSDRIFT_BYTE_VECTORS)
namespace byte_vectors {

static_assert(std::endian::native == std::endian::little, "a sign_bits word is stored as its low bytes");

// An AVX2 register natively, a WebAssembly one on the page.
#if defined(__wasm_simd128__)
inline constexpr std::size_t width = 16;
#else
inline constexpr std::size_t width = 32;
#endif

using bytes = std::uint8_t __attribute__((vector_size(width)));
using words = std::uint16_t __attribute__((vector_size(width)));

// The helpers are inlined into the IFSDRIFT_VECTOR_CODE function that calls
// them: a vector passed between functions would go through memory.
#define IFSDRIFT_VECTOR_HELPER IFSDRIFT_VECTOR_CODE [[gnu::always_inline]] inline

IFSDRIFT_VECTOR_HELPER bytes load(const std::uint8_t* at) {
    bytes v;
    std::memcpy(&v, at, width);
    return v;
}

IFSDRIFT_VECTOR_HELPER void store(std::uint8_t* at, bytes v) { std::memcpy(at, &v, width); }

// Bit i is the top bit of byte i.
IFSDRIFT_VECTOR_HELPER std::uint32_t sign_bits(bytes v) {
#if defined(__wasm_simd128__)
    using signed_bytes = signed char __attribute__((vector_size(width)));
    return static_cast<std::uint32_t>(__builtin_wasm_bitmask_i8x16(reinterpret_cast<signed_bytes>(v)));
#else
    using chars = char __attribute__((vector_size(width)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<chars>(v)));
#endif
}

IFSDRIFT_VECTOR_HELPER bool all_zero(bytes v) {
#if defined(__wasm_simd128__)
    using signed_bytes = signed char __attribute__((vector_size(width)));
    return !__builtin_wasm_any_true_v128(reinterpret_cast<signed_bytes>(v));
#else
    using quads = long long __attribute__((vector_size(width)));
    return __builtin_ia32_ptestz256(reinterpret_cast<quads>(v), reinterpret_cast<quads>(v)) != 0;
#endif
}

// Each group of eight bytes in reverse order.
IFSDRIFT_VECTOR_HELPER bytes reverse_each_eight(bytes v) {
#if defined(__wasm_simd128__)
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
#else
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                   23, 22, 21, 20, 19, 18, 17, 16, 31, 30, 29, 28, 27, 26, 25, 24);
#endif
}

// Bytes 8g ... 8g + 7 of the result all byte g of v, for v that repeats
// the groups' bytes from end to end (natively the upper half takes its own
// copy, bytes 18 and 19: AVX2's byte shuffle stays within each half).
IFSDRIFT_VECTOR_HELPER bytes spread_groups(bytes v) {
#if defined(__wasm_simd128__)
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
#else
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                   18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19);
#endif
}

#undef IFSDRIFT_VECTOR_HELPER

}  // namespace byte_vectors
#endif

// Whether the sites' byte-vector paths run: on the page always; natively
// when the processor has AVX2 and no narrower path is asked for.
inline bool uses_byte_vectors() {
#if defined(__wasm_simd128__)
    return true;
#elif defined(IFSDRIFT_BYTE_VECTORS)
    return chosen_vector_path() == vector_path::avx2;
#else
    return false;
#endif
}

}  // namespace ifsdrift::pc
