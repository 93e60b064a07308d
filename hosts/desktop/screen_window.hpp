// The SDL window that shows the emulated adapter's screen: full screen on the
// desktop or a window, the screen scaled sharp and centred in its border.
#pragma once

#include <SDL_events.h>
#include <SDL_video.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/desktop/presenter.hpp"
#include "hosts/desktop/x_faults.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

struct window_settings {
    bool fullscreen = true;
    int scale = 0;  // the window's size in screens; 0: the largest that fits
    std::string title = "ifsdrift";
};

class screen_window {
public:
    // Starts SDL video and opens the window; nullptr, and the reason in
    // error, when it cannot (no_display: there is no display to open one on).
    // A scale larger than a window can be is reduced, saying so on standard
    // error.
    static std::unique_ptr<screen_window> open(const window_settings& settings, std::string& error, bool& no_display);
    ~screen_window();
    screen_window(const screen_window&) = delete;
    screen_window& operator=(const screen_window&) = delete;

    // Draws the adapter's screen and its border, ready for present(); the
    // work is done here, so that present() comes on time.
    void draw(const pc::vga_adapter& vga) { presenter_->draw(vga); }
    void present() { presenter_->present(); }

    void toggle_fullscreen();
    bool fullscreen() const { return fullscreen_; }
    // Whether anything of the window can be seen: shown and not minimised.
    bool visible() const;
    // The display's refresh rate in hertz, 60 when it does not say.
    double refresh_hz() const;
    std::uint32_t id() const { return SDL_GetWindowID(window_); }
    // The window destroyed by another client, or the X connection lost.
    x_fault fault() const { return current_x_fault(); }

private:
    screen_window() = default;
    void watch_x_window();
    static int on_event(void* self, SDL_Event* event);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<presenter> presenter_;
    bool fullscreen_ = false;
    int window_width_ = 0;  // the window's own size, kept while full screen
    int window_height_ = 0;
    unsigned long x_window_ = 0;  // the X window, on X
};

}  // namespace ifsdrift::desktop
