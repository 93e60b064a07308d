// How the emulated screen reaches the window: through an SDL renderer whose
// GPU scales a texture, or, where rendering would be done by the processor
// anyway (no GPU, a software OpenGL as under Xvfb), written straight into the
// window's surface, scaled here at a fraction of the cost.
#pragma once

#include <SDL_video.h>

#include <memory>
#include <string>

#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

class presenter {
public:
    virtual ~presenter() = default;
    // Draws the adapter's screen and border, ready for present(); the work is
    // done here, so that present() comes on time.
    virtual void draw(const pc::vga_adapter& vga) = 0;
    virtual void present() = 0;
};

// The presenter for this window; nullptr, and the reason in error, when the
// window can show nothing.
std::unique_ptr<presenter> open_presenter(SDL_Window* window, std::string& error);

}  // namespace ifsdrift::desktop
