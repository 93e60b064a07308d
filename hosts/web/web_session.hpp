// The browser host's run of the program: a machine whose clock gives the
// seed, whose keyboard types a script and the keys the page passes on, and
// whose console poll hands control to the page once a frame. Nothing here
// knows the browser; the page is an interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "animation/driver.hpp"
#include "hosts/render/key_script.hpp"
#include "machine/machine.hpp"

namespace ifsdrift::web {

// What the session needs of the page.
class page {
public:
    virtual ~page() = default;
    // At the poll after a frame is on the screen; returns when the program
    // may go on (in the browser it suspends the program until then).
    virtual void frame_shown(std::int64_t frame) = 0;
    virtual void trace_line(std::string_view line) = 0;
};

struct session_settings {
    std::uint16_t seed = 0;
    std::vector<render::scripted_key> keys;  // by frame, in the order typed
    std::optional<std::int64_t> frames;      // stop after this many
    bool trace = false;
};

struct session_outcome {
    std::int64_t frames = 0;
    int status = 0;
    bool program_ended = false;  // the program quit itself (a key that is not a command)
};

class session final : public pc::console_host, public frame_observer {
public:
    session(session_settings settings, page& page);

    session_outcome run();

    // A key from the page, between frames; false when the type-ahead buffer
    // is full (the BIOS drops it) or the program has ended.
    bool type_key(pc::keystroke key);
    // Ends the run at the next poll, as Ctrl-Break would.
    void stop() { machine_->console.request_break(); }

    // The seed's keys so far in the --keys grammar: the script's, then those
    // typed, each at the frame whose poll read it.
    std::string link_keys() const;
    std::int64_t frame() const { return frame_; }

    // The screen as 640 x 480 RGBA bytes, and the border's RGB.
    const std::uint8_t* screen_rgba();
    std::array<std::uint8_t, 3> border_rgb() const { return machine_->vga.border_rgb(); }

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override;
    void console_poll() override;
    void console_wait() override;

private:
    session_settings settings_;
    page& page_;
    std::unique_ptr<pc::machine> machine_;
    std::int64_t frame_ = 0;
    std::size_t next_key_ = 0;
    std::vector<render::scripted_key> delivered_;
    bool running_ = false;
    int locked_maps_ = 0;
    std::array<affine_map, 3> maps_{};
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace ifsdrift::web
