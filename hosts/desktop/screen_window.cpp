#include "hosts/desktop/screen_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/desktop/screen_layout.hpp"
#include "hosts/desktop/window_icon.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr char window_title[] = "ifsdrift";
constexpr double fallback_refresh_hz = 60;

bool has_value(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<screen_window> screen_window::open(const window_settings& settings, std::string& error) {
    // A display is X11 or Wayland. Without either SDL would settle for a
    // driver that shows nothing (offscreen), unless the user names one.
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driver_chosen) {
        // Only the displays that the environment names, so that a missing
        // one fails quietly (libwayland complains on standard error).
        const bool x11 = has_value("DISPLAY");
        const bool wayland = has_value("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    // The host handles SIGINT and SIGTERM itself, at the program's next poll.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<screen_window> screen(new screen_window);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_chosen && (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))) {
        error = std::string("no X11 or Wayland display, only ") + (driver != nullptr ? driver : "none");
        return nullptr;
    }
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, pc::screen_width, pc::screen_height};
    const int scale = settings.scale > 0 ? settings.scale : default_window_scale(usable.w, usable.h);
    screen->window_width_ = pc::screen_width * scale;
    screen->window_height_ = pc::screen_height * scale;
    screen->fullscreen_ = settings.fullscreen;

    // Hidden until the presenter is chosen: an OpenGL renderer makes the
    // window anew, which would flash a first one on the screen.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen->window_width_, screen->window_height_};
    if (settings.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;  // never a mode change
        // Covering the display already: without a window manager to act on
        // the full-screen request, the window is full screen all the same.
        SDL_GetDisplayBounds(0, &place);
    }
    screen->window_ = SDL_CreateWindow(window_title, place.x, place.y, place.w, place.h, flags);
    if (screen->window_ != nullptr) screen->presenter_ = open_presenter(screen->window_, error);
    if (screen->presenter_ == nullptr) {
        if (screen->window_ == nullptr) error = SDL_GetError();
        return nullptr;
    }
    set_window_icon(screen->window_);
    SDL_ShowWindow(screen->window_);
    SDL_ShowCursor(screen->fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    if (settings.fullscreen && settings.scale > 0) {
        std::fprintf(stderr, "ifsdrift: full screen shows the largest whole scale that fits; --scale %d sizes the window "
                     "(--window, or Alt+Enter)\n", settings.scale);
    }
    return screen;
}

screen_window::~screen_window() {
    presenter_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void screen_window::toggle_fullscreen() {
    if (fullscreen_) {
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return;
        // Back to the window's own size, not the desktop's.
        SDL_SetWindowSize(window_, window_width_, window_height_);
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else {
        SDL_GetWindowSize(window_, &window_width_, &window_height_);
        // Covering the display first, as at start: full screen also where no
        // window manager acts on the request.
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &display) == 0) {
            SDL_SetWindowPosition(window_, display.x, display.y);
            SDL_SetWindowSize(window_, display.w, display.h);
        }
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    }
    fullscreen_ = !fullscreen_;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

bool screen_window::visible() const {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

double screen_window::refresh_hz() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return fallback_refresh_hz;
    }
    return mode.refresh_rate;
}

}  // namespace ifsdrift::desktop
