// The browser host: the program run by the shared session, with the seed,
// the key script and the frame limit the page gives, whose console poll
// hands control to the page once a frame. Nothing here knows the browser;
// the page is an interface.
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

// What the host needs of the page.
class page {
public:
    virtual ~page() = default;
    // The page's turn, once a frame is on the screen (after the script's keys
    // for it) and while the program waits for a key; returns when the
    // program may go on (in the browser it suspends the program until then).
    virtual void take_turn(std::int64_t frame) = 0;
    virtual void trace_line(std::string_view line) = 0;
};

struct page_run {
    std::uint16_t seed = 0;
    host::run_script script;
    bool trace = false;
};

struct page_outcome {
    std::int64_t frames = 0;
    host::run_end end;
    bool program_ended() const { return end.cause == host::stop_cause::program_returned; }
};

class page_host final : public host::run_host {
public:
    page_host(page_run run, page& page);

    page_outcome run();

    // A key from the page, between frames, typed as the keyboard does (a
    // full buffer drops it); nothing once the program has ended.
    void type_key(pc::keystroke key);

    // The seed's keys so far in the --keys grammar: those that reached the
    // buffer, each at the frame whose poll typed it, then the script's left.
    std::string link_keys() const;
    std::int64_t frame() const { return session_.frames_drawn(); }

    // The screen's bytes of the four planes (the page turns them into
    // colour indices), the colours the indices stand for, the border's RGB.
    pc::plane_pointers screen_planes();
    colour_table screen_colours();
    std::array<std::uint8_t, 3> border_rgb();

    void console_poll() override;
    void script_typed() override;
    void console_wait() override;

private:
    page& page_;
    const bool trace_;
    host::session session_;
    bool running_ = false;
    host::trace_line_buffer line_{};
};

}  // namespace ifsdrift::web
