/*
 * Draws the emulated screen into an X window that already exists, over a connection of its own.
 * Opening looks the window up and records its visual, depth and size; draw then paints the picture
 * in this process's memory, and present sends it with a border around it, doing nothing before the
 * first draw. The image is shared with the server where that works and sent through the connection
 * otherwise. Pixels are painted straight into it when its format allows, or staged and converted.
 * Events update the size that the next draw uses, and a fault recorded by the Xlib handlers stops
 * the session when events are handled.
 */
#include "hosts/desktop/x_window.hpp"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/desktop/stop_watchdog.hpp"

namespace ifsdrift::desktop {
namespace {

// Distinct colours kept allocated at most; a palette that keeps changing
// starts over rather than filling the colormap.
constexpr std::size_t max_known_colours = 64;

// An 8-bit channel in a true-colour visual's mask, rounded to its bits.
unsigned long place_channel(std::uint8_t value, unsigned long mask) {
    // Without this, countr_zero would return the full width of the type, and shifting by that much
    // is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;  // all ones: the channel's largest value
    // Adding 127, half of 255, rounds to nearest. For mask 0xf800 the shift is 11 and top is 31,
    // so 128 becomes 4095 / 255 = 16 and is placed as 0x8000; 255 becomes 31.
    return ((value * top + 127) / 255) << shift;
}

unsigned long true_colour_pixel(const Visual* visual, const std::array<std::uint8_t, 3>& rgb) {
    return place_channel(rgb[0], visual->red_mask) | place_channel(rgb[1], visual->green_mask) |
           place_channel(rgb[2], visual->blue_mask);
}

int native_byte_order() { return std::endian::native == std::endian::little ? LSBFirst : MSBFirst; }

}  // namespace

// Finds the pixel value for a colour in a visual whose pixels are colormap indices or otherwise
// not computed from masks. Answers are remembered, so a repeated colour costs no round trip to the
// server.
unsigned long colour_cells::pixel(Display* connection, Colormap colormap, const Visual* visual,
                                  const std::array<std::uint8_t, 3>& rgb) {
    for (const auto& [colour, pixel] : known_) {
        if (colour == rgb) return pixel;
    }
    if (known_.size() >= max_known_colours) free(connection, colormap);
    XColor wanted{};
    // X channels have 16 bits, and 257 is 65535 / 255, so 0 stays 0 and 255 becomes exactly 65535.
    wanted.red = static_cast<unsigned short>(rgb[0] * 257);
    wanted.green = static_cast<unsigned short>(rgb[1] * 257);
    wanted.blue = static_cast<unsigned short>(rgb[2] * 257);
    wanted.flags = DoRed | DoGreen | DoBlue;
    // XAllocColor overwrites its argument with the colour it really gave, so wanted is kept apart
    // for the distances below.
    XColor colour = wanted;
    if (XAllocColor(connection, colormap, &colour) != 0) {
        // Only cells allocated here are listed for freeing; the closest-colour fallback borrows a
        // cell it does not own. The server counts allocations, so a pixel given for two colours is
        // rightly listed twice.
        allocated_.push_back(colour.pixel);
    } else {
        // A full colormap: the closest colour in it.
        std::vector<XColor> cells(static_cast<std::size_t>(std::max(visual->map_entries, 1)));
        // XQueryColors reads the pixel field of each entry to know which cell to fill in.
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
        XQueryColors(connection, colormap, cells.data(), static_cast<int>(cells.size()));
        const auto distance = [&wanted](const XColor& c) {
            // Computed in long long because a 16-bit difference squared can reach 65535 * 65535,
            // which is more than an int holds.
            const auto d = [](int a, int b) { return static_cast<long long>(a - b) * (a - b); };
            return d(c.red, wanted.red) + d(c.green, wanted.green) + d(c.blue, wanted.blue);
        };
        colour.pixel = std::min_element(cells.begin(), cells.end(), [&](const XColor& a, const XColor& b) {
                           return distance(a) < distance(b);
                       })->pixel;
    }
    // An approximate match is remembered too, so a full colormap is not read again for the same
    // colour until the list is emptied.
    known_.emplace_back(rgb, colour.pixel);
    return colour.pixel;
}

void colour_cells::free(Display* connection, Colormap colormap) {
    if (!allocated_.empty()) XFreeColors(connection, colormap, allocated_.data(), static_cast<int>(allocated_.size()), 0);
    allocated_.clear();
    // Both lists go together: a remembered colour would otherwise still lead to a cell that has
    // been given back.
    known_.clear();
}

// Opens a connection and takes the window with this ID, or the root window for 0. On failure it
// returns null with the reason in error; no_window_system is true only when the display itself
// could not be opened, not when the window is unsuitable.
std::unique_ptr<x_window> x_window::open(unsigned long id, std::string& error, bool& no_window_system) {
    no_window_system = false;
    take_x_errors();  // the default handlers end the process on a fault, from inside Xlib
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        no_window_system = true;
        error = "cannot open the X display";
        return nullptr;
    }
    watch_connection(connection);
    // From here the object owns the connection, so the early returns below close it through the
    // destructor.
    std::unique_ptr<x_window> opened(new x_window);
    opened->connection_ = connection;
    opened->window_ = id != 0 ? id : DefaultRootWindow(connection);
    XWindowAttributes attributes{};
    // An X error arrives through the handler, not as a return value. The count is compared after
    // XSync, when the server has answered everything sent so far.
    const unsigned long errors_before = x_error_count();
    const bool known = XGetWindowAttributes(connection, opened->window_, &attributes) != 0;
    XSync(connection, False);
    if (!known || x_error_count() != errors_before) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no X window 0x%lx", opened->window_);
        error = text;
        return nullptr;
    }
    if (attributes.c_class == InputOnly) {
        error = "the X window is input-only: nothing can be drawn in it";
        return nullptr;
    }
    // Watched only once the window is known to exist; earlier, a mistaken ID would be recorded as
    // a window destroyed by another program.
    watch_window(opened->window_);
    opened->visual_ = attributes.visual;
    opened->depth_ = attributes.depth;
    opened->colormap_ = attributes.colormap;
    opened->width_ = attributes.width;
    opened->height_ = attributes.height;
    // These limit the picture, not the window: width_ and height_ keep the real size, and what
    // lies beyond the limit is filled as border.
    opened->max_width_ = std::min(WidthOfScreen(attributes.screen), max_picture_side);
    opened->max_height_ = std::min(HeightOfScreen(attributes.screen), max_picture_side);
    // A window that is mapped but has an unmapped ancestor is IsUnviewable, and counts as mapped
    // here.
    opened->mapped_ = attributes.map_state != IsUnmapped;
    // Only the window's size and life; its keys belong to the screensaver.
    XSelectInput(connection, opened->window_, StructureNotifyMask);
    opened->gc_ = XCreateGC(connection, opened->window_, 0, nullptr);
    return opened;
}

// The image, the colours and the graphics context are released first, since each needs the
// connection still open.
x_window::~x_window() {
    const display_call closing;
    free_image();
    if (colormap_ != 0) cells_.free(connection_, colormap_);
    if (gc_ != nullptr) XFreeGC(connection_, gc_);
    watch_window(0);
    if (connection_ != nullptr) XCloseDisplay(connection_);
}

unsigned long x_window::pixel_of(const std::array<std::uint8_t, 3>& rgb) {
    // A TrueColor pixel is worked out from the masks without asking the server; every other visual
    // class goes through the colormap.
    if (visual_->c_class == TrueColor) return true_colour_pixel(visual_, rgb);
    return cells_.pixel(connection_, colormap_, visual_, rgb);
}

// Replaces the image with one of the given size, trying shared memory first and ordinary memory
// after it. On false there is no image, and image_ is null.
bool x_window::make_image(int width, int height) {
    free_image();
    if (width <= 0 || height <= 0) return false;
    if (XShmQueryExtension(connection_)) {
        image_ = XShmCreateImage(connection_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_ != nullptr) {
            // The size comes from bytes_per_line because Xlib may pad the rows beyond width times
            // the pixel size.
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
            // shmat reports failure as -1, not as null, so a failed shmget is given the same value
            // and one test covers both.
            void* memory = shm_.shmid >= 0 ? shmat(shm_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (memory != reinterpret_cast<void*>(-1)) {
                shm_.shmaddr = image_->data = static_cast<char*>(memory);
                shm_.readOnly = False;
                const unsigned long errors_before = x_error_count();
                XShmAttach(connection_, &shm_);
                // XShmAttach only queues the request. The round trip brings back a refusal before
                // the error counts are compared, and also ensures that the server has attached the
                // segment before it is marked for removal.
                XSync(connection_, False);
                shared_ = x_error_count() == errors_before;  // a server elsewhere cannot attach it
                if (!shared_) shmdt(shm_.shmaddr);
            }
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes when both sides let go
            if (!shared_) {
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
        }
    }
    if (!shared_) {
        // Rows are padded to 32 bits and Xlib works out their length: 641 pixels of 16 bits take
        // 1282 bytes, padded to 1284.
        image_ = XCreateImage(connection_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image_ == nullptr) return false;
        // Allocated with malloc because XDestroyImage releases the pixels with free.
        image_->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image_->bytes_per_line) * height));
        if (image_->data == nullptr) {
            XDestroyImage(image_);
            image_ = nullptr;
            return false;
        }
    }
    // The painter writes native 32-bit values, so it can work in the image itself only if the
    // image stores them the same way. Otherwise it paints into staging_, whose rows have no
    // padding, and copy_to_image converts.
    direct_ = image_->bits_per_pixel == 32 && image_->byte_order == native_byte_order();
    if (!direct_) staging_.assign(static_cast<std::size_t>(width) * height, 0);
    // The new buffer holds nothing that was painted before, so the next paint must not build on
    // earlier output.
    painter_.invalidate();
    return true;
}

void x_window::free_image() {
    staging_ = {};
    if (image_ == nullptr) return;
    if (shared_) {
        XShmDetach(connection_, &shm_);
        // The server must have let go of the segment before the image and this process's mapping
        // are taken down.
        XSync(connection_, False);
        XDestroyImage(image_);
        // XDestroyImage leaves a shared segment attached, so it is detached here, through shm_
        // because the image is already gone.
        shmdt(shm_.shmaddr);
    } else {
        XDestroyImage(image_);  // frees the pixels too
    }
    image_ = nullptr;
    shared_ = false;
}

void x_window::draw(const pc::vga_adapter& vga) {
    const display_call drawing;
    // The picture for the part of the window that a screen can show at
    // most, centred in the window: memory stays bounded however large the
    // window is made.
    const screen_rect fit = fit_screen(std::min(width_, max_width_), std::min(height_, max_height_));
    // Half the spare space goes on each side: a 1440 x 1080 picture in a 1920 x 1080 window starts
    // at x 240, y 0.
    picture_ = {(width_ - fit.width) / 2, (height_ - fit.height) / 2, fit.width, fit.height};
    border_ = pixel_of(vga.border_rgb());
    // Set before the image is made, so that present can still fill the border when there is no
    // memory for a picture.
    drawn_ = true;
    // Only a change of picture size needs a new image; a window that grows around the same picture
    // merely moves the offsets.
    if (image_ == nullptr || image_->width != picture_.width || image_->height != picture_.height) {
        if (!make_image(picture_.width, picture_.height)) return;
    }
    screen_colours colours{};
    const pc::rgb_palette palette = pc::palette_rgb(vga);
    // The palette is turned into the window's own pixel values up front, so the painter stores
    // them without knowing the visual.
    for (int i = 0; i < pc::palette_registers; ++i) colours[i] = static_cast<std::uint32_t>(pixel_of(palette[i]));
    const screen_rect whole{0, 0, picture_.width, picture_.height};
    if (direct_) {
        painter_.paint(vga, colours, reinterpret_cast<std::uint32_t*>(image_->data), image_->bytes_per_line, whole);
    } else if (painter_.paint(vga, colours, staging_.data(), picture_.width * 4, whole)) {
        // Skipped when paint returns false: the image then still holds the converted pixels from
        // before.
        copy_to_image();
    }
}

// The staged pixel values in the image's own format: 16 or 8 bits, the
// server's byte order, or any other layout through Xlib.
void x_window::copy_to_image() {
    const bool swap = image_->byte_order != native_byte_order();
    for (int y = 0; y < image_->height; ++y) {
        const std::uint32_t* from = staging_.data() + static_cast<std::size_t>(y) * image_->width;
        char* row = image_->data + static_cast<std::ptrdiff_t>(image_->bytes_per_line) * y;
        switch (image_->bits_per_pixel) {
        case 32:
            for (int x = 0; x < image_->width; ++x) {
                const std::uint32_t value = swap ? __builtin_bswap32(from[x]) : from[x];
                // Copied with memcpy because a row is a char buffer; this avoids any assumption
                // about its alignment or type.
                std::memcpy(row + 4 * x, &value, 4);
            }
            break;
        case 16:
            for (int x = 0; x < image_->width; ++x) {
                // A pixel value for a 16-bit image lies in the low half, so that half is taken
                // before its bytes are swapped.
                const auto value16 = static_cast<std::uint16_t>(from[x]);
                const std::uint16_t value = swap ? __builtin_bswap16(value16) : value16;
                std::memcpy(row + 2 * x, &value, 2);
            }
            break;
        case 8:
            for (int x = 0; x < image_->width; ++x) row[x] = static_cast<char>(from[x]);
            break;
        default:
            // XPutPixel handles the remaining layouts, such as 24 bits per pixel, and the byte
            // order with them, so swap is not needed.
            for (int x = 0; x < image_->width; ++x) XPutPixel(image_, x, y, from[x]);
            break;
        }
    }
}

// The window around the picture, in the border colour: drawn by the
// server, each time, so that a part of the window uncovered again is whole.
void x_window::fill_border() {
    const screen_rect& p = picture_;
    const auto band = [](int x, int y, int width, int height) {
        return XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width),
                          static_cast<unsigned short>(height)};
    };
    XRectangle bands[4];
    int count = 0;
    // The top and bottom bands span the full window and the side bands only the picture's height,
    // so none overlap. For a 1440 x 1080 picture at x 240 in a 1920 x 1080 window, only two
    // remain: 240 wide at x 0 and at x 1680.
    if (p.y > 0) bands[count++] = band(0, 0, width_, p.y);
    if (p.y + p.height < height_) bands[count++] = band(0, p.y + p.height, width_, height_ - p.y - p.height);
    // With a picture of no height, the top and bottom bands already cover the whole window.
    if (p.height > 0 && p.x > 0) bands[count++] = band(0, p.y, p.x, p.height);
    if (p.height > 0 && p.x + p.width < width_) bands[count++] = band(p.x + p.width, p.y, width_ - p.x - p.width, p.height);
    if (count == 0) return;
    XSetForeground(connection_, gc_, border_);
    XFillRectangles(connection_, window_, gc_, bands, count);
}

void x_window::present() {
    if (!drawn_) return;
    const display_call presenting;
    fill_border();
    // Without an image the border alone is sent, and it still needs a flush to leave Xlib's
    // buffer.
    if (image_ == nullptr) {
        XFlush(connection_);
        return;
    }
    const auto width = static_cast<unsigned>(image_->width);
    const auto height = static_cast<unsigned>(image_->height);
    if (shared_) {
        XShmPutImage(connection_, window_, gc_, image_, 0, 0, picture_.x, picture_.y, width, height, False);
        XSync(connection_, False);  // the server has read the image before it is painted again
    } else {
        XPutImage(connection_, window_, gc_, image_, 0, 0, picture_.x, picture_.y, width, height);
        // XPutImage has already copied the pixels into the request, so unlike the shared case
        // there is no need to wait for the server.
        XFlush(connection_);
    }
}

void x_window::read_events() {
    // XPending does not block, and XNextEvent is called only when an event is queued, so the loop
    // drains the queue without waiting.
    while (XPending(connection_) > 0) {
        XEvent event;
        XNextEvent(connection_, &event);
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == window_) {
                // Only the size is stored; the image is remade by the next draw, so several
                // resizes in one batch cost one new image.
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
            }
            break;
        case MapNotify: mapped_ = true; break;
        case UnmapNotify: mapped_ = false; break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) note_window_destroyed();
            break;
        default: break;
        }
    }
}

void x_window::handle_events(host::session& session) {
    {
        const display_call reading;
        read_events();
    }
    // Tested on each call, events or not, because any request can bring out a fault. A destroyed
    // window stops the session as a closed one, and a lost connection as a failed host.
    if (gone()) session.stop(stop_cause_of(fault()));
}

void x_window::wait_for_events(int longest_ms, host::session&) {
    const display_call waiting;
    // Events may already sit in Xlib's queue, where poll on the socket would not see them.
    // XPending also sends buffered requests when it finds the queue empty.
    if (XPending(connection_) > 0) return;
    pollfd connection{ConnectionNumber(connection_), POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal the caller simply carries on. A
    // negative longest_ms would wait without limit.
    poll(&connection, 1, longest_ms);
}

}  // namespace ifsdrift::desktop
