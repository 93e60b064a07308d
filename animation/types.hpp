// Types shared across the animation: the random generator, the video buffers
// and the affine map record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ifsdrift {

// The program's linear congruential generator, 0 ... 32767 a draw.
class rand15 {
public:
    explicit rand15(std::uint16_t seed = 0) : state_(seed) {}
    void seed(std::uint16_t seed) { state_ = seed; }
    std::int32_t operator()() {
        state_ = state_ * 22695477u + 1u;
        return static_cast<std::int32_t>((state_ >> 16) & 0x7FFF);
    }
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_;
};

// A draw scaled to 0 ... n - 1, as every use of the generator takes it.
inline std::int32_t rand15_scaled(rand15& random, std::int32_t n) { return random() * n / 32768; }

// Three buffers of one bit a pixel; buffer k holds bit k of every pixel's
// count, in the layout of one display plane.
inline constexpr std::size_t video_buffer_bytes = 38400;
using video_buffers = std::array<std::uint8_t*, 3>;

// (x, y) -> (((a x + b y) >> 12) + e, ((c x + d y) >> 12) + f); a ... d in 4.12
// fixed point, e and f in pixels.
struct affine_map {
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    friend bool operator==(const affine_map&, const affine_map&) = default;
};

inline constexpr int phase_count = 15;
inline constexpr std::size_t rand_table_entries = 36000;

}  // namespace ifsdrift
