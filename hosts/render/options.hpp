// The renderer's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/render/key_script.hpp"

namespace ifsdrift::render {

struct render_options {
    std::optional<std::uint16_t> seed;   // none: the clock's
    std::optional<std::int64_t> frames;  // none: until the program ends
    std::string keys_text;
    std::vector<scripted_key> keys;
    bool trace = false;
    std::optional<std::string> png_directory;
    bool help = false;
    std::vector<int> failing_allocations;  // not on the command line: allocations a test makes fail
};

struct parsed_options {
    render_options options;
    std::string error;  // empty when the command line is good
};

parsed_options parse_options(const std::vector<std::string>& arguments);

extern const char usage_text[];

}  // namespace ifsdrift::render
