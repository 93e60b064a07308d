// The browser host's run of the program, on the shared session: a machine
// whose clock gives the seed, whose keyboard types a script and the keys the
// page passes on, and whose console poll hands control to the page once a
// frame. Nothing here knows the browser; the page is an interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/key_script.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/trace_line.hpp"
#include "hosts/web/screen_paint.hpp"
#include "machine/scan_out.hpp"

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
    std::vector<host::scripted_key> keys;  // by frame, in the order typed
    std::optional<std::int64_t> frames;    // stop after this many
    bool trace = false;
};

struct session_outcome {
    std::int64_t frames = 0;
    host::run_end end;
    bool program_ended() const { return end.cause == host::stop_cause::program_returned; }
};

class session final : public pc::console_host, public frame_observer {
public:
    session(session_settings settings, page& page);

    session_outcome run();

    // A key from the page, between frames, typed as the keyboard does (a
    // full buffer drops it); nothing once the program has ended.
    void type_key(pc::keystroke key);

    // The seed's keys so far in the --keys grammar: the script's, then those
    // typed, each at the frame whose poll read it.
    std::string link_keys() const;
    std::int64_t frame() const { return frame_; }

    // The screen's bytes of the four planes (the page turns them into
    // colour indices), the colours the indices stand for, the border's RGB.
    pc::plane_pointers screen_planes();
    colour_table screen_colours();
    std::array<std::uint8_t, 3> border_rgb();

    void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) override;
    void console_poll() override;
    void console_wait() override;

private:
    session_settings settings_;
    page& page_;
    host::session session_;
    std::int64_t frame_ = 0;
    std::size_t next_key_ = 0;
    std::vector<host::scripted_key> delivered_;
    bool running_ = false;
    int locked_maps_ = 0;
    std::array<affine_map, 3> maps_{};
    host::trace_line_buffer line_{};
};

}  // namespace ifsdrift::web
