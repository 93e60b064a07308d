/*
 * Shows the emulated adapter's screen in an X window owned by another program, drawing with the
 * processor and sending whole images to the server. A target is opened once, then used in a loop:
 * handle_events records size, mapping and loss, draw brings the image up to date with the adapter,
 * and present sends it. A resize only changes the recorded size, and the next draw replaces the
 * image to match. X errors arrive through a process-wide handler, so they are kept in file-level
 * variables that the members read after talking to the server.
 */
#include "hosts/desktop/x_window_target.hpp"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "hosts/desktop/screen_layout.hpp"

namespace ifsdrift::desktop {
namespace {

// The default handler ends the process on any X error; a window that another
// program owns can vanish at any time, which is an end, not a crash.
int x_errors = 0;
// Xlib gives the handler no pointer to a target, so the loss is noted here and copied into gone_
// by present and handle_events.
bool window_lost = false;

int on_x_error(Display*, XErrorEvent* event) {
    ++x_errors;
    if (event->error_code == BadWindow || event->error_code == BadDrawable) window_lost = true;
    return 0;
}

// An 8-bit channel placed in a true-colour visual's mask.
unsigned long place_channel(std::uint8_t value, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // Scales the channel to the mask's width: with a 5-bit mask 0xf800, 255 becomes 31 and lands
    // as 0xf800; with an 8-bit mask 0xff0000, 0x12 passes unchanged and lands as 0x120000.
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

// Bits outside the three masks stay zero, including the spare byte of a 32-bit pixel.
std::uint32_t pixel_of(const Visual* visual, const std::array<std::uint8_t, 3>& rgb) {
    return static_cast<std::uint32_t>(place_channel(rgb[0], visual->red_mask) |
                                      place_channel(rgb[1], visual->green_mask) |
                                      place_channel(rgb[2], visual->blue_mask));
}

}  // namespace

std::unique_ptr<x_window_target> x_window_target::open(unsigned long window, std::string& error, bool& no_display) {
    no_display = false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        no_display = true;
        error = "cannot open the X display";
        return nullptr;
    }
    XSetErrorHandler(on_x_error);
    // Owned from here on, so each early return below closes the display through the destructor.
    std::unique_ptr<x_window_target> target(new x_window_target);
    target->display_ = display;
    target->window_ = window != 0 ? window : DefaultRootWindow(display);
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(display, target->window_, &attributes) != 0;
    XSync(display, False);
    if (!known || window_lost) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no X window 0x%lx", target->window_);
        error = text;
        return nullptr;
    }
    if (attributes.visual->c_class != TrueColor || (attributes.depth != 24 && attributes.depth != 32)) {
        error = "the window's visual is not 24-bit true colour";
        return nullptr;
    }
    target->visual_ = attributes.visual;
    target->depth_ = attributes.depth;
    target->width_ = attributes.width;
    target->height_ = attributes.height;
    // A mapped window under an unmapped ancestor is unviewable, and still counts as mapped here.
    target->mapped_ = attributes.map_state != IsUnmapped;
    // Only the window's size and life; its keys belong to the screensaver.
    XSelectInput(display, target->window_, StructureNotifyMask);
    target->gc_ = XCreateGC(display, target->window_, 0, nullptr);
    if (!target->make_image(target->width_, target->height_)) {
        error = "cannot make an image for the window";
        return nullptr;
    }
    return target;
}

// The image and the graphics context are released through the connection, so it closes last. The
// window itself is left alone, as it belongs to another program.
x_window_target::~x_window_target() {
    free_image();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool x_window_target::make_image(int width, int height) {
    free_image();
    if (width <= 0 || height <= 0) return false;
    if (XShmQueryExtension(display_)) {
        image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_ != nullptr) {
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
            void* memory = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (memory != reinterpret_cast<void*>(-1)) {
                shm_.shmaddr = image_->data = static_cast<char*>(memory);
                shm_.readOnly = False;
                // XShmAttach reports a refusal only as a later X error. XSync waits until the
                // server has handled the request, so an unchanged count means it attached.
                const int errors_before = x_errors;
                XShmAttach(display_, &shm_);
                XSync(display_, False);
                shared_ = x_errors == errors_before;  // a server elsewhere cannot attach it
                if (!shared_) shmdt(shm_.shmaddr);
            }
            // Marked for removal only after the server has had its chance to attach, and also when
            // attaching failed, so that no segment outlives the processes using it.
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes when both sides let go
            if (!shared_) {
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (!shared_) {
        image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image_ == nullptr) return false;
        // Taken from malloc because XDestroyImage gives the pixels back with free. The size uses
        // bytes_per_line, which may include padding.
        image_->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image_->bytes_per_line) * height));
        if (image_->data == nullptr) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
    }
    // Drawing stores one 32-bit word per pixel, and a 24-bit depth may also be packed into three
    // bytes, so the layout is checked apart from the depth.
    if (image_->bits_per_pixel != 32) {
        free_image();
        return false;
    }
    fresh_ = true;
    return true;
}

void x_window_target::free_image() {
    if (image_ == nullptr) return;
    if (shared_) {
        // The server lets go first, and XSync makes sure it has, before this side unmaps the
        // memory.
        XShmDetach(display_, &shm_);
        XSync(display_, False);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    } else {
        XDestroyImage(image_);  // frees the pixels too
    }
    image_ = nullptr;
    shared_ = false;
}

void x_window_target::draw(const pc::vga_adapter& vga) {
    // After a resize from 800x600 to 1024x768 the old image no longer matches, so a new one is
    // made. If that fails there is no image, present does nothing, and the next draw tries again.
    if (image_ == nullptr || image_->width != width_ || image_->height != height_) {
        if (!make_image(width_, height_)) return;
    }
    screen_colours colours{};
    for (int i = 0; i < pc::palette_registers; ++i) colours[i] = pixel_of(visual_, vga.index_rgb(i));
    const std::uint32_t border = pixel_of(visual_, vga.border_rgb());
    // The fill covers the whole image, picture area included, so the painter must forget what it
    // painted before and paint it all again.
    if (fresh_ || border != border_) {
        for (int y = 0; y < image_->height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(image_->bytes_per_line) * y);
            for (int x = 0; x < image_->width; ++x) row[x] = border;
        }
        painter_.invalidate();
        fresh_ = false;
        border_ = border;
    }
    painter_.paint(vga, colours, reinterpret_cast<std::uint32_t*>(image_->data), image_->bytes_per_line,
                   fit_screen(image_->width, image_->height));
}

void x_window_target::present() {
    if (image_ == nullptr) return;
    const auto width = static_cast<unsigned>(image_->width);
    const auto height = static_cast<unsigned>(image_->height);
    if (shared_) {
        XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, width, height, False);
        XSync(display_, False);  // the server has read the image before it is painted again
    } else {
        XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, width, height);
        XFlush(display_);
    }
    // In the shared case XSync has already delivered any error from this put. XFlush does not
    // wait, so in the other case the loss may show only at a later call.
    if (window_lost) gone_ = true;
}

void x_window_target::handle_events() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == window_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
            }
            break;
        case MapNotify: mapped_ = true; break;
        case UnmapNotify: mapped_ = false; break;
        case DestroyNotify: gone_ = true; break;
        default: break;
        }
    }
    if (window_lost) gone_ = true;
}

void x_window_target::wait_for_events(int timeout_ms) {
    // Events Xlib has already read into its queue no longer make the socket readable, so polling
    // without this check could sleep through them. XPending also flushes requests still waiting to
    // be sent.
    if (XPending(display_) > 0) return;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, timeout_ms);
}

}  // namespace ifsdrift::desktop
