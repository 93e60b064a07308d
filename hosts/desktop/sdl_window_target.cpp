#include "hosts/desktop/sdl_window_target.hpp"

#include <SDL.h>

namespace ifsdrift::desktop {
namespace {

// Any key of the PC's own ends a pause; modifiers alone, Alt+Enter and the
// BIOS's keys do not.
bool ends_pause(key_meaning meaning) {
    return meaning == key_meaning::keystroke || meaning == key_meaning::text || meaning == key_meaning::ignored;
}

}  // namespace

std::unique_ptr<sdl_window_target> sdl_window_target::open(const window_settings& settings, std::string& error,
                                                           bool& no_display) {
    std::unique_ptr<screen_window> screen = screen_window::open(settings, error, no_display);
    if (!screen) return nullptr;
    return std::unique_ptr<sdl_window_target>(new sdl_window_target(std::move(screen)));
}

void sdl_window_target::handle_events(host::session& session) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event, session);
    if (screen_->fault() != x_fault::none) session.stop(stop_cause_of(screen_->fault()));
}

void sdl_window_target::wait_for_events(int longest_ms, host::session& session) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, longest_ms)) {
        handle_event(event, session);
        handle_events(session);
    }
}

void sdl_window_target::handle_event(const SDL_Event& event, host::session& session) {
    switch (event.type) {
    case SDL_QUIT:
        session.stop(host::stop_cause::window_closed);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) session.stop(host::stop_cause::window_closed);
        break;
    case SDL_KEYDOWN: {
        const key_press press = keys_.key_down(event.key.keysym);
        drop_text_ = false;
        if (session.paused() && ends_pause(press.meaning)) {
            // The key that ends a pause goes no further, nor does its text.
            session.resume();
            drop_text_ = press.meaning == key_meaning::text;
            break;
        }
        if (press.meaning == key_meaning::pause && event.key.repeat == 0) session.pause();
        if (press.meaning == key_meaning::print_screen && event.key.repeat == 0) session.capture_screen();
        if (press.meaning == key_meaning::keystroke) session.type_key(press.key);
        if (press.meaning == key_meaning::toggle_fullscreen && event.key.repeat == 0) screen_->toggle_fullscreen();
        if (press.meaning == key_meaning::break_request) session.stop(host::stop_cause::break_typed);
        break;
    }
    case SDL_TEXTINPUT:
        if (drop_text_) {
            drop_text_ = false;
            break;
        }
        for (const pc::keystroke key : keys_.text_input(event.text.text)) session.type_key(key);
        break;
    default:
        break;
    }
}

}  // namespace ifsdrift::desktop
