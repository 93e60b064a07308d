#include "hosts/desktop/surface.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/desktop/screen_layout.hpp"
#include "hosts/desktop/screen_painter.hpp"
#include "hosts/desktop/x_window.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr unsigned gl_renderer_string = 0x1F01;  // GL_RENDERER

screen_colours colours_in(const pc::vga_adapter& vga, const SDL_PixelFormat* format) {
    screen_colours colours{};
    for (int i = 0; i < pc::palette_registers; ++i) {
        const std::array<std::uint8_t, 3> rgb = vga.index_rgb(i);
        colours[i] = SDL_MapRGB(format, rgb[0], rgb[1], rgb[2]);
    }
    return colours;
}

class texture_surface final : public surface {
public:
    texture_surface(SDL_Renderer* renderer, SDL_Texture* texture)
        : renderer_(renderer), texture_(texture), format_(SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888)) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        // A copy: blending opaque pixels is a copy too, but SDL's software
        // blending into 16-bit pixels is off by a level.
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
    ~texture_surface() override {
        SDL_FreeFormat(format_);
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    void draw(const pc::vga_adapter& vga) override {
        constexpr int pitch = pc::screen_width * 4;
        if (painter_.paint(vga, colours_in(vga, format_), image_.data(), pitch,
                           {0, 0, pc::screen_width, pc::screen_height})) {
            SDL_UpdateTexture(texture_, nullptr, image_.data(), pitch);
        }
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);  // pixels, also on HiDPI screens
        const std::array<std::uint8_t, 3> border = vga.border_rgb();
        SDL_SetRenderDrawColor(renderer_, border[0], border[1], border[2], SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer_);
        const screen_rect fit = fit_screen(width, height);
        const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderFlush(renderer_);
    }
    void present() override { SDL_RenderPresent(renderer_); }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    SDL_PixelFormat* format_;
    std::vector<std::uint32_t> image_ = std::vector<std::uint32_t>(pc::screen_pixels);
    screen_painter painter_;
};

class window_surface final : public surface {
public:
    explicit window_surface(SDL_Window* window) : window_(window) {}

    void draw(const pc::vga_adapter& vga) override {
        SDL_Surface* pixels = SDL_GetWindowSurface(window_);
        if (pixels == nullptr || pixels->format->BytesPerPixel != 4) return;
        const std::array<std::uint8_t, 3> rgb = vga.border_rgb();
        const std::uint32_t border = SDL_MapRGB(pixels->format, rgb[0], rgb[1], rgb[2]);
        // The border stays in the surface until the window changes size.
        const bool fresh = pixels != surface_ || pixels->w != width_ || pixels->h != height_ || border != border_;
        if (SDL_MUSTLOCK(pixels) && SDL_LockSurface(pixels) != 0) return;
        if (fresh) {
            SDL_FillRect(pixels, nullptr, border);
            painter_.invalidate();
        }
        painter_.paint(vga, colours_in(vga, pixels->format), static_cast<std::uint32_t*>(pixels->pixels),
                       pixels->pitch, fit_screen(pixels->w, pixels->h));
        if (SDL_MUSTLOCK(pixels)) SDL_UnlockSurface(pixels);
        surface_ = pixels;
        width_ = pixels->w;
        height_ = pixels->h;
        border_ = border;
    }
    // The whole surface, so that a window uncovered again is whole too.
    void present() override { SDL_UpdateWindowSurface(window_); }

private:
    SDL_Window* window_;
    screen_painter painter_;
    const SDL_Surface* surface_ = nullptr;  // the window's pixels last drawn into
    int width_ = 0;
    int height_ = 0;
    std::uint32_t border_ = 0;
};

// An X window whose pixels are not 24-bit true colour is drawn into as a
// screensaver's window is, through a connection of its own: SDL allocates no
// colours in a colormapped visual and cannot draw there at all, and its
// conversions to 15 and 16 bits are no faster than this.
class x_surface final : public surface {
public:
    explicit x_surface(std::unique_ptr<x_window> window) : window_(std::move(window)) {}

    void draw(const pc::vga_adapter& vga) override {
        window_->read_events();  // the window's size
        window_->draw(vga);
    }
    void present() override { window_->present(); }

private:
    std::unique_ptr<x_window> window_;
};

std::unique_ptr<surface> try_x_surface(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* connection = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!draws_through_x(connection) || XGetWindowAttributes(connection, info.info.x11.window, &attributes) == 0) {
        return nullptr;
    }
    // SDL may give such a window a colormap of its own, all of it taken and
    // never installed without a window manager; the screen's own one shows
    // the colours that are allocated in it.
    if (attributes.visual == DefaultVisualOfScreen(attributes.screen)) {
        XSetWindowColormap(connection, info.info.x11.window, DefaultColormapOfScreen(attributes.screen));
        XSync(connection, False);
    }
    std::string error;
    bool no_window_system = false;
    std::unique_ptr<x_window> window_in_x = x_window::open(info.info.x11.window, error, no_window_system);
    if (!window_in_x) return nullptr;
    return std::make_unique<x_surface>(std::move(window_in_x));
}

// Whether a renderer draws with the processor: SDL's software renderer, or
// an OpenGL that is a software rasteriser.
bool renders_in_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
    if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using get_string_function = const unsigned char* (*)(unsigned);
    const auto get_string = reinterpret_cast<get_string_function>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const char* name = reinterpret_cast<const char*>(get_string(gl_renderer_string));
    if (name == nullptr) return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (std::strstr(name, software) != nullptr) return true;
    }
    return false;
}

std::unique_ptr<surface> try_texture_surface(SDL_Window* window, bool keep_software) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return nullptr;
    if (!keep_software && renders_in_software(renderer)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             pc::screen_width, pc::screen_height);
    if (texture == nullptr) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::make_unique<texture_surface>(renderer, texture);
}

}  // namespace

bool draws_through_x(const _XDisplay* connection) {
    auto* x = const_cast<Display*>(connection);
    return DefaultVisual(x, DefaultScreen(x))->c_class != TrueColor || DefaultDepth(x, DefaultScreen(x)) < 24;
}

std::unique_ptr<surface> open_surface(SDL_Window* window, std::string& error) {
    if (std::unique_ptr<surface> x = try_x_surface(window)) return x;
    // A renderer the user asked for by name is used whatever it is.
    const bool renderer_chosen = std::getenv("SDL_RENDER_DRIVER") != nullptr;
    if (std::unique_ptr<surface> gpu = try_texture_surface(window, renderer_chosen)) return gpu;
    // The window's own pixels, kept in shared memory with the X server rather
    // than in yet another OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Surface* pixels = SDL_GetWindowSurface(window);
    if (pixels != nullptr && pixels->format->BytesPerPixel == 4) return std::make_unique<window_surface>(window);
    // Any other pixel format: SDL's software renderer converts.
    if (std::unique_ptr<surface> software = try_texture_surface(window, true)) return software;
    error = SDL_GetError();
    return nullptr;
}

}  // namespace ifsdrift::desktop
