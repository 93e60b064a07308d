// An X window that another program made, drawn into through X: the window
// of a screensaver hack (the screensaver's, or the root window), taking no
// keys, whose end ends the run; and the SDL window's surface on an X screen
// that SDL cannot draw on (surface.cpp). The adapter's screen is painted by
// the processor into an image (in shared memory where the server allows) and
// put into the window, following the window's size, in whatever visual the
// window has. OpenGL cannot be trusted to draw into a foreign window, and
// needs no GPU here.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/desktop/screen_layout.hpp"
#include "hosts/desktop/screen_painter.hpp"
#include "hosts/desktop/window.hpp"
#include "hosts/desktop/x_faults.hpp"
#include "machine/vga_adapter.hpp"

namespace ifsdrift::desktop {

// The side that the picture is never larger than, whatever the window's:
// its pixels are all in memory (the screen's size bounds it first).
inline constexpr int max_picture_side = 8192;

// Colours allocated read-only in a colormap, for the visuals whose pixel
// values are not the colour itself (PseudoColor and the others that are not
// TrueColor); the closest colour there is when the colormap is full.
class colour_cells {
public:
    unsigned long pixel(Display* connection, Colormap colormap, const Visual* visual, const std::array<std::uint8_t, 3>& rgb);
    void free(Display* connection, Colormap colormap);

private:
    std::vector<std::pair<std::array<std::uint8_t, 3>, unsigned long>> known_;
    std::vector<unsigned long> allocated_;
};

class x_window final : public window {
public:
    // Connects to the X server and takes the window (0: the root window);
    // nullptr and the reason in error when either fails (no_window_system:
    // the connection).
    static std::unique_ptr<x_window> open(unsigned long id, std::string& error, bool& no_window_system);
    ~x_window() override;
    x_window(const x_window&) = delete;
    x_window& operator=(const x_window&) = delete;

    // The owner destroying its window stops the run (nothing is left to draw
    // into; a normal end), as does the server going.
    void handle_events(host::session& session) override;
    void wait_for_events(int longest_ms, host::session& session) override;
    void draw(const pc::vga_adapter& vga) override;
    void present() override;
    // Reads what the server said about the window: new sizes, mapping, its end.
    void read_events();

    bool visible() const override { return mapped_; }
    bool gone() const { return fault() != x_fault::none; }
    // The window destroyed by another client, or the connection lost.
    x_fault fault() const { return current_x_fault(); }
    double refresh_hz() const override { return 60; }

private:
    x_window() = default;
    unsigned long pixel_of(const std::array<std::uint8_t, 3>& rgb);
    bool make_image(int width, int height);
    void free_image();
    void copy_to_image();
    void fill_border();

    Display* connection_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Colormap colormap_ = 0;
    colour_cells cells_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
    // Whether the image's pixels are this processor's 32-bit words, painted in
    // place; otherwise painted into staging_ and copied over in its format.
    bool direct_ = false;
    std::vector<std::uint32_t> staging_;
    int width_ = 0;  // the window's size as the server last told it
    int height_ = 0;
    int max_width_ = 0;  // the most of a window that can be seen: the screen's size
    int max_height_ = 0;
    screen_rect picture_;  // where the picture goes in the window
    unsigned long border_ = 0;
    bool drawn_ = false;
    bool mapped_ = true;
    screen_painter painter_;
};

}  // namespace ifsdrift::desktop
