// The renderer's --keys parser on any text. Checks that an accepted list holds
// only keys the syntax can name, by frame from 1 in the order typed, and that
// it written back as text parses to the same list; a refused one holds none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/render/key_script.hpp"
#include "machine/keyboard.hpp"

namespace {

using namespace ifsdrift;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "fuzz_key_script: %s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

constexpr std::string_view key_names[] = {"space", "esc", "enter", "tab", "backspace", "up", "down", "left", "right",
                                          "home", "end", "pgup", "pgdn", "ins", "del", "f1", "f2", "f3", "f4", "f5",
                                          "f6", "f7", "f8", "f9", "f10", "f11", "f12"};

bool same_key(pc::keystroke a, pc::keystroke b) { return a.character == b.character && a.scan_code == b.scan_code; }

// A key as the list writes it: its name, or its character; none when it has neither.
std::optional<std::string> key_text(pc::keystroke key) {
    for (std::string_view name : key_names) {
        if (const auto named = pc::named_key(name); named && same_key(*named, key)) return std::string(name);
    }
    if (key.scan_code == 0 && key.character >= 0x20 && key.character <= 0x7E) return std::string(1, static_cast<char>(key.character));
    return std::nullopt;
}

bool same_list(const std::vector<render::scripted_key>& a, const std::vector<render::scripted_key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].frame != b[i].frame || !same_key(a[i].key, b[i].key)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const render::key_script script = render::parse_key_script(text);
    if (!script.error.empty()) {
        if (!script.keys.empty()) fail("a refused list still holds keys", text);
        return 0;
    }
    std::string written;
    std::int64_t previous_frame = 1;
    for (const render::scripted_key& k : script.keys) {
        if (k.frame < previous_frame) fail("keys out of frame order, or a frame below 1", text);
        previous_frame = k.frame;
        const std::optional<std::string> key = key_text(k.key);
        if (!key) fail("an accepted key that the list cannot name", text);
        if (!written.empty()) written += ',';
        written += std::to_string(k.frame) + ':' + *key;
    }
    if (script.keys.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'))) {
        fail("more keys than items", text);
    }
    if (!text.empty() && script.keys.empty()) fail("a non-empty list accepted with no keys", text);
    const render::key_script again = render::parse_key_script(written);
    if (!again.error.empty()) fail(("the list written back is refused: " + again.error).c_str(), written);
    if (!same_list(script.keys, again.keys)) fail("the list written back parses to other keys", written);
    return 0;
}
