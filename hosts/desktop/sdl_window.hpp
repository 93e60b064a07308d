// The window ifsdrift opens on the desktop (SDL): full screen or a window,
// the screen scaled sharp and centred in its border, keys from the keyboard,
// Alt+Enter between full screen and the window.
#pragma once

#include <SDL_events.h>
#include <SDL_video.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hosts/desktop/key_mapping.hpp"
#include "hosts/desktop/surface.hpp"
#include "hosts/desktop/window.hpp"
#include "hosts/desktop/x_faults.hpp"
#include "machine/vga_adapter.hpp"

struct wl_display;  // libwayland's, for those who do not include it

namespace ifsdrift::desktop {

struct window_settings {
    bool fullscreen = true;
    int scale = 0;  // the window's size in screens; 0: the largest that fits
    std::string title = "ifsdrift";
};

class sdl_window final : public window {
public:
    // Starts SDL video and opens the window; nullptr, and the reason in
    // error, when it cannot (no_window_system: there is no X or Wayland
    // display to open one on). A scale larger than a window can be is
    // reduced, saying so on standard error.
    static std::unique_ptr<sdl_window> open(const window_settings& settings, std::string& error,
                                            bool& no_window_system);
    ~sdl_window() override;
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;

    void handle_events(host::session& session) override;
    void wait_for_events(int longest_ms, host::session& session) override;

    // Draws the adapter's screen and its border on the window's surface,
    // ready for present(); the work is done here, so that present() comes on
    // time.
    void draw(const pc::vga_adapter& vga) override;
    void present() override;

    void toggle_fullscreen();
    bool fullscreen() const { return fullscreen_; }
    // Whether anything of the window can be seen: shown and not minimised.
    bool visible() const override;
    // The monitor's refresh rate in hertz, 60 when it does not say.
    double refresh_hz() const override;
    std::uint32_t id() const { return SDL_GetWindowID(window_); }
    // The window destroyed by another client, or the X connection lost.
    x_fault fault() const { return current_x_fault(); }

private:
    sdl_window() = default;
    // Makes the window (hidden) at its scale and place, and its surface.
    bool create(const window_settings& settings, std::string& error);
    void show();
    void watch_window_system();
    // Whether the Wayland compositor has gone (said once, on standard error).
    bool wayland_lost();
    static int on_event(void* self, SDL_Event* event);
    static bool next_event(SDL_Event& event);
    void handle_event(const SDL_Event& event, host::session& session);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<surface> surface_;
    bool fullscreen_ = false;
    int window_width_ = 0;  // the window's own size, kept while full screen
    int window_height_ = 0;
    unsigned long x_window_ = 0;  // the X window, on X
    wl_display* wayland_ = nullptr;  // the compositor's connection, on Wayland
    bool wayland_lost_said_ = false;
    key_translator keys_;
    bool drop_text_ = false;  // the text of the key that ended a pause
};

}  // namespace ifsdrift::desktop
