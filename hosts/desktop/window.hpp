// The one window the desktop host shows the screen in: one that ifsdrift
// opens (sdl_window), or one that another program owns, a screensaver's
// (x_window). The host's polling, waiting, showing and stopping are the same
// over both.
#pragma once

#include "hosts/common/session.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

class window {
public:
    virtual ~window() = default;

    // Takes what the window system has said since the last call: keys are
    // typed into the session, a window's end stops it.
    virtual void handle_events(host::session& session) = 0;
    // Waits up to longest_ms for the window system to say something (a
    // signal ends the wait sooner).
    virtual void wait_for_events(int longest_ms, host::session& session) = 0;

    // Whether anything of the window can be seen.
    virtual bool visible() const = 0;
    // The monitor's refresh rate in hertz: how often an unpaced run shows a frame.
    virtual double refresh_hz() const = 0;
    // Draws the adapter's screen, ready for present(); the work is done here,
    // so that present() comes on time.
    virtual void draw(const pc::vga_adapter& vga) = 0;
    virtual void present() = 0;
};

}  // namespace ifsdrift::desktop
