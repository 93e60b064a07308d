#include "hosts/desktop/window_icon.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

namespace ifsdrift::desktop {
namespace {

// _NET_WM_ICON: each picture as its width, its height and its pixels as
// 0xAARRGGBB, in Xlib's longs.
void set_x_icons(Display* connection, Window window) {
    std::vector<unsigned long> cardinals;
    for (int i = 0; i < window_icon_count; ++i) {
        const window_icon_picture& icon = window_icons[i];
        cardinals.push_back(static_cast<unsigned long>(icon.side));
        cardinals.push_back(static_cast<unsigned long>(icon.side));
        const std::size_t pixels = static_cast<std::size_t>(icon.side) * icon.side;
        for (std::size_t p = 0; p < pixels; ++p) {
            const unsigned char* rgba = icon.rgba + p * 4;
            cardinals.push_back(static_cast<unsigned long>(rgba[3]) << 24 | static_cast<unsigned long>(rgba[0]) << 16 |
                                static_cast<unsigned long>(rgba[1]) << 8 | rgba[2]);
        }
    }
    XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(cardinals.data()),
                    static_cast<int>(cardinals.size()));
    XFlush(connection);
}

}  // namespace

void set_window_icon(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        // SDL sets one picture only.
        set_x_icons(info.info.x11.display, info.info.x11.window);
        return;
    }
    // SDL copies the pixels into the window's property; the surface only borrows them.
    const window_icon_picture& largest = window_icons[window_icon_count - 1];
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(largest.rgba), largest.side,
                                                           largest.side, 32, largest.side * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;  // a window without an icon still works
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace ifsdrift::desktop
