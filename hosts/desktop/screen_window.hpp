// The SDL window that shows the emulated adapter's screen: full screen on the
// desktop or a window, the screen scaled sharp and centred in its border.
#pragma once

#include <SDL_video.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/desktop/presenter.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

struct window_settings {
    bool fullscreen = true;
    int scale = 0;  // the window's size in screens; 0: the largest that fits
    std::string title = "ifsdrift";
};

class screen_window {
public:
    // Starts SDL video and opens the window; nullptr, and the reason in error,
    // when there is no display to open one on.
    static std::unique_ptr<screen_window> open(const window_settings& settings, std::string& error);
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

private:
    screen_window() = default;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<presenter> presenter_;
    bool fullscreen_ = false;
    int window_width_ = 0;  // the window's own size, kept while full screen
    int window_height_ = 0;
};

}  // namespace ifsdrift::desktop
