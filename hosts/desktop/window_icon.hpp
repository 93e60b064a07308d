#pragma once
// The window's icon: the hicolor icon's picture, embedded at build time
// (window_icon_pixels.cpp, made by tools/picture_tool from a frame that
// ifsdrift-render draws), so that window managers show it (_NET_WM_ICON).

struct SDL_Window;

namespace ifsdrift::desktop {

extern const int window_icon_side;          // pixels, square
extern const unsigned char window_icon_rgba[];  // side x side, R G B A bytes, rows top down

void set_window_icon(SDL_Window* window);

}  // namespace ifsdrift::desktop
