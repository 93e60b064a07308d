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
#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/formats/screen_crc.hpp"
#include "hosts/web/page_picture.hpp"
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
    // A replay file played back and checked, as the programs play it: its
    // seed, keys and frames then replace the three above.
    std::optional<formats::replay> playback;
    // Every frame's screen CRC, for a replay file of the run (it costs a
    // scan of the screen a frame, so the page's own runs keep none).
    bool keep_screen_crcs = false;
};

struct page_outcome {
    std::int64_t frames = 0;
    host::run_end end;
    std::string divergence;  // how a playback came out otherwise than recorded, or empty
    bool program_ended() const { return end.cause == host::stop_cause::program_returned; }
};

class page_host final : public host::run_host {
public:
    page_host(page_run run, page& page);

    page_outcome run();

    // A key from the page, between frames, typed as the keyboard does (a
    // full buffer drops it); nothing once the program has ended.
    void type_key(pc::keystroke key);
    // The page's own end of the run (another run is to start): at the
    // program's next console call, as the window's close ends it.
    void stop() {
        if (running_) session_.stop(host::stop_cause::window_closed);
    }

    // The seed's keys so far in the --keys grammar: those that reached the
    // buffer, each at the frame whose poll typed it, then the script's left.
    std::string link_keys() const;
    std::int64_t frame() const { return session_.frames_drawn(); }
    std::uint16_t seed() const { return session_.seed(); }
    // The keys that reached the buffer so far, as a replay file keeps them.
    std::string typed_keys() const { return host::key_script_text(session_.keys_typed()); }
    // With keep_screen_crcs: every frame's screen so far.
    const formats::screen_crc_chain& screen_crcs() const { return screen_crcs_; }

    // The screen now, as Print Screen saves it.
    picture take_picture(std::string_view program);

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
    const bool keep_screen_crcs_;
    host::session session_;
    formats::screen_crc_chain screen_crcs_;
    bool running_ = false;
    host::trace_line_buffer line_{};
};

}  // namespace ifsdrift::web
