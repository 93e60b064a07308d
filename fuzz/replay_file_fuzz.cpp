// Replay files on any bytes. Checks that an accepted one keeps the format's
// limits, and that it written back reads to the same run, in the same bytes
// once more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/common/formats/replay_file.hpp"

namespace {

using namespace ifsdrift;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "fuzz_replay_file: %s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

bool same_run(const formats::replay& a, const formats::replay& b) {
    if (a.seed != b.seed || a.frames != b.frames || a.crc32 != b.crc32 || a.keys.size() != b.keys.size()) return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        if (a.keys[i].frame != b.keys[i].frame || a.keys[i].key.character != b.keys[i].key.character ||
            a.keys[i].key.scan_code != b.keys[i].key.scan_code) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const formats::read_replay_result read = formats::read_replay(text);
    if (!read.error.empty()) return 0;
    const formats::replay& run = read.run;
    if (run.frames < 1 || run.frames > formats::max_replay_frames) fail("frames out of range", text);
    if (run.keys.size() > formats::max_replay_keys) fail("too many keys", text);
    std::int64_t previous_frame = 1;
    for (const host::scripted_key& k : run.keys) {
        if (k.frame < previous_frame || k.frame > run.frames) fail("a key out of frame order or after the last frame", text);
        previous_frame = k.frame;
    }
    // The program name is the input's own bytes, so that any of them goes
    // through the writer's escapes.
    const std::string written = formats::replay_text(run, text.substr(0, 64));
    const formats::read_replay_result again = formats::read_replay(written);
    if (!again.error.empty()) fail(("the file written back is refused: " + again.error).c_str(), written);
    if (!same_run(run, again.run)) fail("the file written back reads to another run", written);
    if (formats::replay_text(again.run, text.substr(0, 64)) != written) fail("writing it again gives other bytes", written);
    return 0;
}
