// The renderer's scripted keyboard: "F:K[,F:K]..." - key K typed during frame F.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_console.hpp"

namespace ifsdrift::render {

struct scripted_key {
    std::int64_t frame = 0;  // 1 for the first frame
    pc::keystroke key;
};

struct key_script {
    std::vector<scripted_key> keys;  // by frame, in the order typed
    std::string error;               // empty when the list parsed
};

// K is one printable ASCII character (',' and ':' included) or a key name
// (machine/keyboard.hpp). An empty list types nothing.
key_script parse_key_script(std::string_view text);

}  // namespace ifsdrift::render
