// The program's random generator.
#pragma once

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

}  // namespace ifsdrift
