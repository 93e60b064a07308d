// What a terminal shows after the bytes the terminal host writes, or after
// tmux's capture-pane -e: enough of a terminal to read half-block pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ifsdrift::test {

using rgb = std::array<std::uint8_t, 3>;

inline rgb colour_of_256(int n) {
    static constexpr std::array<std::uint8_t, 6> levels = {0, 95, 135, 175, 215, 255};
    if (n >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return {grey, grey, grey};
    }
    if (n >= 16) {
        n -= 16;
        return {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
    }
    return {0, 0, 0};  // the sixteen system colours are never written
}

// A grid of columns x (2 x rows) pixels; cells never written are unknown.
class terminal_screen {
public:
    static constexpr rgb unknown = {1, 2, 3};

    terminal_screen(int columns, int rows)
        : columns_(columns), rows_(rows), pixels_(std::size_t(columns) * 2 * rows, unknown) {}

    // Bytes as a program writes them: CUP, CUF, SGR colours, ' ' and U+2580.
    // Everything else is counted as not understood.
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?')) ++end;
                if (end == bytes.size()) break;
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (c == '\n') {
                ++row_;
                column_ = 0;
                ++i;
            } else if (c == ' ') {
                put(background_, background_);
                ++i;
            } else if (bytes.substr(i, 3) == "\xE2\x96\x80") {
                put(foreground_, background_);
                i += 3;
            } else {
                ++not_understood_;
                ++i;
            }
        }
    }

    rgb pixel(int x, int y) const { return pixels_[std::size_t(y) * columns_ + x]; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int not_understood() const { return not_understood_; }

private:
    void put(rgb upper, rgb lower) {
        if (row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_) {
            pixels_[std::size_t(2 * row_) * columns_ + column_] = upper;
            pixels_[std::size_t(2 * row_ + 1) * columns_ + column_] = lower;
        }
        if (column_ + 1 < columns_) ++column_;  // autowrap off: the last column stays
    }

    void control(std::string_view parameters, char final_byte) {
        std::vector<int> numbers{0};
        for (char c : parameters) {
            if (c == ';') numbers.push_back(0);
            else if (c >= '0' && c <= '9') numbers.back() = numbers.back() * 10 + (c - '0');
        }
        if (final_byte == 'H') {
            row_ = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
            column_ = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
        } else if (final_byte == 'C') {
            column_ += numbers[0] > 0 ? numbers[0] : 1;
        } else if (final_byte == 'm') {
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                const int n = numbers[k];
                if (n == 0) foreground_ = background_ = rgb{0, 0, 0};
                if ((n == 38 || n == 48) && k + 1 < numbers.size()) {
                    rgb colour{};
                    if (numbers[k + 1] == 2 && k + 4 < numbers.size()) {
                        colour = {static_cast<std::uint8_t>(numbers[k + 2]), static_cast<std::uint8_t>(numbers[k + 3]),
                                  static_cast<std::uint8_t>(numbers[k + 4])};
                        k += 4;
                    } else if (numbers[k + 1] == 5 && k + 2 < numbers.size()) {
                        colour = colour_of_256(numbers[k + 2]);
                        k += 2;
                    }
                    (n == 38 ? foreground_ : background_) = colour;
                }
            }
        }
        // Mode changes and clears leave the picture's cells as they were.
    }

    int columns_, rows_;
    std::vector<rgb> pixels_;
    int row_ = 0, column_ = 0;
    rgb foreground_{0, 0, 0}, background_{0, 0, 0};
    int not_understood_ = 0;
};

}  // namespace ifsdrift::test
