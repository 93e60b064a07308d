// Drawing into an X window that another program made: the adapter's screen
// painted by the processor into an image (in shared memory where the server
// allows) and put into the window, following the window's size. OpenGL
// cannot be trusted to draw into a foreign window, and needs no GPU here.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>

#include "hosts/desktop/screen_painter.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

class x_window_target {
public:
    // Connects to the display and takes the window (0: the root window);
    // nullptr and the reason in error when either fails.
    static std::unique_ptr<x_window_target> open(unsigned long window, std::string& error, bool& no_display);
    ~x_window_target();
    x_window_target(const x_window_target&) = delete;
    x_window_target& operator=(const x_window_target&) = delete;

    void draw(const pc::vga_adapter& vga);
    void present();
    // Reads what the server said about the window: new sizes, mapping, its end.
    void handle_events();
    // Waits up to timeout_ms for the server to say something.
    void wait_for_events(int timeout_ms);

    bool visible() const { return mapped_; }
    bool gone() const { return gone_; }
    double refresh_hz() const { return 60; }

private:
    x_window_target() = default;
    bool make_image(int width, int height);
    void free_image();

    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    int width_ = 0;   // the window's size as the server last told it
    int height_ = 0;
    bool fresh_ = true;  // the image needs its border and a whole repaint
    std::uint32_t border_ = 0;
    bool mapped_ = true;
    bool gone_ = false;
    screen_painter painter_;
};

}  // namespace ifsdrift::desktop
