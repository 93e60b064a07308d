// The window ifsdrift opens on the desktop (SDL): full screen or a window,
// keys from the keyboard, Alt+Enter between the two.
#pragma once

#include <memory>
#include <string>

#include "hosts/desktop/key_mapping.hpp"
#include "hosts/desktop/screen_window.hpp"
#include "hosts/desktop/window_target.hpp"

union SDL_Event;

namespace ifsdrift::desktop {

class sdl_window_target final : public window_target {
public:
    // nullptr, and the reason in error, when there is no display to open one on.
    static std::unique_ptr<sdl_window_target> open(const window_settings& settings, std::string& error);

    void handle_events(host::session& session) override;
    void wait_for_events(int longest_ms, host::session& session) override;
    bool visible() const override { return screen_->visible(); }
    double refresh_hz() const override { return screen_->refresh_hz(); }
    void draw(const pc::vga_adapter& vga) override { screen_->draw(vga); }
    void present() override { screen_->present(); }

private:
    explicit sdl_window_target(std::unique_ptr<screen_window> screen) : screen_(std::move(screen)) {}
    void handle_event(const SDL_Event& event, host::session& session);

    std::unique_ptr<screen_window> screen_;
    key_translator keys_;
};

}  // namespace ifsdrift::desktop
