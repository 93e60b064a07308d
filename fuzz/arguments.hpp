// Fuzz input as a command line: arguments separated by NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ifsdrift::fuzz {

inline std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size,
                                                std::size_t max_arguments = 24) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            arguments.back() += static_cast<char>(data[i]);
        } else if (arguments.size() < max_arguments) {
            arguments.emplace_back();
        }
    }
    if (size == 0) arguments.clear();
    return arguments;
}

}  // namespace ifsdrift::fuzz
