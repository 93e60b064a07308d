// The --keys grammar on any text. Checks that an accepted list holds keys by
// frame from 1 in the order typed, and that it written back (each key in its
// shortest spelling) parses to the same list; a refused one holds none. The
// input's first two bytes, taken as a keystroke, also go through the writer
// and back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/key_script.hpp"

namespace {

using namespace ifsdrift;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "fuzz_key_script: %s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool same_key(pc::keystroke a, pc::keystroke b) { return a.character == b.character && a.scan_code == b.scan_code; }

bool same_list(const std::vector<host::scripted_key>& a, const std::vector<host::scripted_key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].frame != b[i].frame || !same_key(a[i].key, b[i].key)) return false;
    }
    return true;
}

// The writer's spelling of a keystroke parses back to it, alone and in a list.
void check_round_trip(pc::keystroke key) {
    const std::string text = host::key_text(key);
    const std::optional<pc::keystroke> back = host::parse_key(text);
    if (!back || !same_key(*back, key)) fail("a written key parses to another keystroke", text);
    const std::string list = "1:" + text + ",2:" + text;
    const host::key_script script = host::parse_key_script(list);
    if (!script.error.empty() || script.keys.size() != 2 || !same_key(script.keys[1].key, key)) {
        fail("a written key breaks the list it is in", list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size >= 2) check_round_trip({data[0], data[1]});
    const host::key_script script = host::parse_key_script(text);
    if (!script.error.empty()) {
        if (!script.keys.empty()) fail("a refused list still holds keys", text);
        return 0;
    }
    std::int64_t previous_frame = 1;
    for (const host::scripted_key& k : script.keys) {
        if (k.frame < previous_frame) fail("keys out of frame order, or a frame below 1", text);
        previous_frame = k.frame;
        check_round_trip(k.key);
    }
    if (script.keys.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'))) {
        fail("more keys than items", text);
    }
    if (!text.empty() && script.keys.empty()) fail("a non-empty list accepted with no keys", text);
    const std::string written = host::key_script_text(script.keys);
    const host::key_script again = host::parse_key_script(written);
    if (!again.error.empty()) fail(("the list written back is refused: " + again.error).c_str(), written);
    if (!same_list(script.keys, again.keys)) fail("the list written back parses to other keys", written);
    return 0;
}
