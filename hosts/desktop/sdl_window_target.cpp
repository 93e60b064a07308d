/*
 * Turns SDL's event queue into calls on the session: keystrokes are typed into it, and a close or
 * a break request stops it. Polling and waiting both end in handle_event(), where key presses and
 * text input go through the one key translator. The window itself belongs to the screen_window
 * that open() hands over.
 */
#include "hosts/desktop/sdl_window_target.hpp"

#include <SDL.h>

namespace ifsdrift::desktop {

std::unique_ptr<sdl_window_target> sdl_window_target::open(const window_settings& settings, std::string& error) {
    std::unique_ptr<screen_window> screen = screen_window::open(settings, error);
    if (!screen) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<sdl_window_target>(new sdl_window_target(std::move(screen)));
}

void sdl_window_target::handle_events(host::session& session) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event, session);
}

void sdl_window_target::wait_for_events(int longest_ms, host::session& session) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, longest_ms)) {
        // The wait has already taken this event off the queue, so it is handled here before the
        // rest are drained; after a timeout there is none.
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
        if (press.meaning == key_meaning::keystroke) session.type_key(press.key);
        // A held key repeats its key-down; without the repeat test, holding the keys would flip
        // the window back and forth. Keystrokes above do repeat.
        if (press.meaning == key_meaning::toggle_fullscreen && event.key.repeat == 0) screen_->toggle_fullscreen();
        if (press.meaning == key_meaning::break_request) session.stop(host::stop_cause::break_typed);
        break;
    }
    case SDL_TEXTINPUT:
        for (const pc::keystroke key : keys_.text_input(event.text.text)) session.type_key(key);
        break;
    default:
        break;
    }
}

}  // namespace ifsdrift::desktop
