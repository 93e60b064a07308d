// What the SDL window draws the screen on: a texture that the GPU scales
// through an SDL renderer, or, where rendering would be done by the processor
// anyway (no GPU, a software OpenGL as under Xvfb), the window's own pixels,
// scaled here at a fraction of the cost; on an X screen that SDL cannot draw
// on, the window through X (x_window).
#pragma once

#include <SDL_video.h>

#include <memory>
#include <string>

#include "machine/vga_adapter.hpp"

struct _XDisplay;

namespace ifsdrift::desktop {

class surface {
public:
    virtual ~surface() = default;
    // Draws the adapter's screen and border, ready for present(); the work is
    // done here, so that present() comes on time.
    virtual void draw(const pc::vga_adapter& vga) = 0;
    virtual void present() = 0;
};

// Whether windows on this X screen are drawn through X rather than SDL: its
// default visual is colormapped or of fewer than 24 bits, where SDL picks a
// DirectColor visual whose ramp is off by a level, or cannot draw at all.
// Such windows are made in the default visual.
bool draws_through_x(const _XDisplay* connection);

// The surface for this window; nullptr, and the reason in error, when the
// window can show nothing.
std::unique_ptr<surface> open_surface(SDL_Window* window, std::string& error);

}  // namespace ifsdrift::desktop
