#pragma once
// The window's icon: the hicolor icons as installed, in every size, embedded
// at build time (window_icon_pixels.cpp, made by tools/picture_tool from the
// icons' PNG files), so that window managers and task bars show it at any
// size (_NET_WM_ICON).

struct SDL_Window;

namespace ifsdrift::desktop {

struct window_icon_picture {
    int side;                   // pixels, square
    const unsigned char* rgba;  // side x side, R G B A bytes, rows top down
};

extern const window_icon_picture window_icons[];  // smallest first
extern const int window_icon_count;

void set_window_icon(SDL_Window* window);

}  // namespace ifsdrift::desktop
