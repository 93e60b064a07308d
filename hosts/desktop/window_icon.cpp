#include "hosts/desktop/window_icon.hpp"

#include <SDL.h>

namespace ifsdrift::desktop {

void set_window_icon(SDL_Window* window) {
    // SDL copies the pixels into the window's property; the surface only borrows them.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(window_icon_rgba),
                                                           window_icon_side, window_icon_side, 32,
                                                           window_icon_side * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;  // a window without an icon still works
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace ifsdrift::desktop
