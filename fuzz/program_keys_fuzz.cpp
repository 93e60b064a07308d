// The program itself, from any clock value, with any keystrokes (any
// character, any scan code, Ctrl-C, more than the type-ahead holds) typed
// during its first frames. Checks that it ends as the DOS console says it
// must: after the frame whose poll reads a key that is not a command, or at
// a Ctrl-C or a break request, with text mode back after its own quit, every
// map within its bounds and no memory left held.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "animation/program_main.hpp"
#include "machine/machine.hpp"

namespace {

using namespace ifsdrift;

constexpr int max_frames = 6;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_program_keys: %s\n", what);
    std::abort();
}

struct typed {
    int frame;
    pc::keystroke key;
};

bool is_command(std::uint8_t c) {
    switch (c) {
    case '0': case '1': case '2': case '3': case 'E': case 'e': case 'N': case 'n': case 'Q': case 'q':
    case 'R': case 'r': case 'T': case 't': case 'W': case 'w': case 'Y': case 'y':
        return true;
    default:
        return false;
    }
}

// What the run must come to, from the keys alone: the frames drawn and
// whether DOS ended it (Ctrl-C, or the break after the last frame).
struct expected_end {
    int frames = 0;
    bool by_break = false;
};

expected_end model(const std::vector<typed>& keys) {
    std::deque<pc::keystroke> buffer;
    std::size_t next = 0;
    for (int frame = 1;; ++frame) {
        while (next < keys.size() && keys[next].frame == frame) {
            if (buffer.size() < pc::dos_console::type_ahead_keys) buffer.push_back(keys[next].key);
            ++next;
        }
        if (frame >= max_frames) return {frame, true};
        if (buffer.empty()) continue;
        if (buffer.front().character == pc::ctrl_c) return {frame, true};
        const std::uint8_t c = buffer.front().character;
        buffer.pop_front();
        if (!is_command(c)) return {frame, false};
    }
}

class scripted_host final : public pc::console_host, public frame_observer {
public:
    scripted_host(pc::machine& pc, const std::vector<typed>& keys) : pc_(pc), keys_(keys) {}

    void console_poll() override {
        ++polls_;
        while (next_ < keys_.size() && keys_[next_].frame == polls_) pc_.console.push_key(keys_[next_++].key);
        if (pc_.console.keys_waiting() > pc::dos_console::type_ahead_keys) fail("the type-ahead holds more than it can");
        if (polls_ >= max_frames) pc_.console.request_break();
    }
    void console_wait() override { fail("the program waited for a key after the status said one was there"); }

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override {
        ++frames_;
        if (locked_maps < 0 || locked_maps > 3) fail("locked_maps outside 0 ... 3");
        for (const affine_map& m : maps) {
            for (std::int32_t v : {m.a, m.b, m.c, m.d}) {
                if (v < -3481 || v > 3481) fail("a linear coefficient outside -3481 ... 3481");
            }
            for (std::int32_t v : {m.e, m.f}) {
                if (v < -150 || v > 150) fail("a shift outside -150 ... 150");
            }
        }
        if (frames_ != polls_ + 1) fail("a frame without its poll");
    }

    int frames() const { return frames_; }

private:
    pc::machine& pc_;
    const std::vector<typed>& keys_;
    std::size_t next_ = 0;
    int polls_ = 0;
    int frames_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t clock = 0;
    for (int i = 0; i < 4; ++i) clock |= static_cast<std::int32_t>(static_cast<std::uint32_t>(data[i]) << (8 * i));
    std::vector<typed> keys;
    int frame = 1;
    for (std::size_t i = 4; i + 2 < size; i += 3) {
        frame += data[i] % 3;  // 0: the same frame as the key before
        if (frame > max_frames) break;
        keys.push_back({frame, {data[i + 1], data[i + 2]}});
    }

    auto pc = std::make_unique<pc::machine>();
    pc->clock.fix(clock);
    scripted_host host(*pc, keys);
    pc->console.attach(&host);
    const pc::run_result result = pc->run([&host](pc::machine& m) { return program_main(m, &host); });

    const expected_end expected = model(keys);
    if (host.frames() != expected.frames) fail("the run ended after another frame than the keys say");
    if (result.ended_by_break != expected.by_break) fail("ended by break, or not, against the keys");
    if (result.status != 0) fail("a status other than 0");
    if (!result.ended_by_break && pc->vga.current_mode() != pc::mode_text_80x25) fail("quit without text mode");
    if (pc->memory.blocks_held() != 0) fail("memory still held after the run");
    if (!pc->output.text().empty()) fail("a message without an allocation failure");
    return 0;
}
