#include "hosts/desktop/sdl_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "hosts/common/outside_text.hpp"
#include "hosts/desktop/screen_layout.hpp"
#include "hosts/desktop/stop_watchdog.hpp"
#include "hosts/desktop/window_frame.hpp"
#include "hosts/desktop/window_icon.hpp"
#include "hosts/desktop/window_system.hpp"

namespace ifsdrift::desktop {
namespace {

constexpr double fallback_refresh_hz = 60;
// SDL makes no window wider or taller than this.
constexpr int max_window_side = 16384;

// The window's class (X11) and app id (Wayland) are the desktop entry's name,
// so that a shell matches the window to its launcher and its icon. SDL reads
// them from the environment only; one the user set stands.
void name_windows() {
    setenv("SDL_VIDEO_X11_WMCLASS", IFSDRIFT_APP_ID, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", IFSDRIFT_APP_ID, 0);
}

// On an X screen of fewer than 24 bits, SDL would rather take a DirectColor
// visual than the screen's own (for gamma ramps) and fill its colormap with a
// ramp that is off by a level: the window is made in the screen's default
// visual instead, and drawn into through X (see open_surface). Elsewhere
// SDL chooses, as OpenGL needs.
void prefer_default_x_visual() {
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return;  // SDL finds that out too, and says so
    if (draws_through_x(connection)) {
        const VisualID visual = XVisualIDFromVisual(DefaultVisual(connection, DefaultScreen(connection)));
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
    }
    XCloseDisplay(connection);
}

SDL_Rect usable_bounds(int display) {
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = {0, 0, pc::screen_width, pc::screen_height};
    return usable;
}

// The frame the window manager puts round a window, where it tells (on X).
std::optional<frame_extents> window_manager_frame() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0 ? x_frame_extents() : std::nullopt;
}

// The largest scale a window can be at.
int largest_window_scale() { return largest_scale_within(max_window_side, max_window_side); }

// One line for a scale asked for that the window is not made at: reduced to
// fit the desktop with its frame, or to the largest a window can be.
void say_scale_reduced(int asked, int used, const SDL_Rect& usable) {
    if (used < largest_window_scale()) {
        std::fprintf(stderr,
                     "ifsdrift: a window at --scale %d and its frame would not fit the desktop's %d x %d; "
                     "using --scale %d\n",
                     asked, usable.w, usable.h, used);
    } else {
        std::fprintf(stderr,
                     "ifsdrift: a window at --scale %d would be %d x %d, larger than a window can be (%d x %d); "
                     "using --scale %d\n",
                     asked, pc::screen_width * asked, pc::screen_height * asked, max_window_side, max_window_side,
                     used);
    }
}

// The window's scale and place: no larger than a window can be, and with
// its frame fitting the work area where the window manager tells the frame.
// A scale asked for is reduced to that, saying so once. 0 asks for none.
window_placement place_on_desktop(int asked_scale) {
    const SDL_Rect usable = usable_bounds(0);
    const window_placement placed = place_window({usable.x, usable.y, usable.w, usable.h}, window_manager_frame(),
                                                 std::min(asked_scale, largest_window_scale()));
    if (asked_scale > placed.scale) say_scale_reduced(asked_scale, placed.scale, usable);
    return placed;
}

// A driver named in SDL_VIDEODRIVER is used as it is, but for a Wayland
// compositor without a seat, on which SDL's start-up would crash.
bool can_use_chosen_driver(const char* driver, std::string& error) {
    const window_system_environment environment = current_window_system_environment();
    if (std::strcmp(driver, "wayland") != 0 || wayland_display_problem(environment).empty()) return true;
    error = no_window_system_message(environment);
    return false;
}

// Otherwise only the window systems that the environment names and that can
// be there, so that a missing one fails quietly (libwayland complains on
// standard error).
bool choose_window_systems(std::string& error) {
    const window_system_environment environment = current_window_system_environment();
    const std::string drivers = sdl_video_drivers(environment);
    if (drivers.empty()) {
        error = no_window_system_message(environment);
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (drivers.starts_with("x11")) prefer_default_x_visual();
    return true;
}

bool start_video(std::string& error) {
    // The host handles SIGINT and SIGTERM itself, at the program's next poll.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    take_x_errors();  // before SDL connects, so that its own handler passes errors on
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    take_x_errors();
    return true;
}

// Whether SDL settled on a window system: without one it would settle for
// a driver that shows nothing (offscreen).
bool on_a_window_system(std::string& error) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)) return true;
    error = std::string("no X11 or Wayland display, only ") + (driver != nullptr ? driver : "none");
    return false;
}


// Any key of the PC's own ends a pause; modifiers alone, Alt+Enter and the
// BIOS's keys do not.
bool ends_pause(key_meaning meaning) {
    return meaning == key_meaning::keystroke || meaning == key_meaning::text || meaning == key_meaning::ignored;
}

}  // namespace

std::unique_ptr<sdl_window> sdl_window::open(const window_settings& settings, std::string& error,
                                            bool& no_window_system) {
    no_window_system = true;
    name_windows();
    // A window system is X11 or Wayland, unless the user names a driver.
    const char* const chosen_driver = std::getenv("SDL_VIDEODRIVER");
    if (!(chosen_driver != nullptr ? can_use_chosen_driver(chosen_driver, error) : choose_window_systems(error)) ||
        !start_video(error)) {
        return nullptr;
    }
    std::unique_ptr<sdl_window> opened(new sdl_window);  // from here on, closing it ends SDL's video
    if (chosen_driver == nullptr && !on_a_window_system(error)) return nullptr;
    no_window_system = false;  // from here on, what fails is the window
    if (!opened->create(settings, error)) return nullptr;
    opened->show();
    if (settings.fullscreen && settings.scale > 0) {
        std::fprintf(stderr, "ifsdrift: full screen shows the largest whole scale that fits; --scale %d sizes the window "
                     "(--window, or Alt+Enter)\n", settings.scale);
    }
    return opened;
}

bool sdl_window::create(const window_settings& settings, std::string& error) {
    const window_placement placed = place_on_desktop(settings.scale);
    window_width_ = pc::screen_width * placed.scale;
    window_height_ = pc::screen_height * placed.scale;
    fullscreen_ = settings.fullscreen;
    // Hidden until the surface is chosen: an OpenGL renderer makes the
    // window anew, which would flash a first one on the screen.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    SDL_Rect place{placed.x, placed.y, window_width_, window_height_};
    if (fullscreen_) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;  // never a mode change
        // Covering the monitor already: without a window manager to act on
        // the full-screen request, the window is full screen all the same.
        SDL_GetDisplayBounds(0, &place);
    }
    window_ = SDL_CreateWindow(settings.title.c_str(), place.x, place.y, place.w, place.h, flags);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    surface_ = open_surface(window_, error);
    return surface_ != nullptr;
}

void sdl_window::show() {
    set_window_icon(window_);
    watch_window_system();
    SDL_ShowWindow(window_);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
}


// On X: the window's end by another client, and the connection's, end the
// program as a fault rather than in Xlib. On Wayland: the compositor's end
// is told apart from the window's closing, which SDL says alike.
void sdl_window::watch_window_system() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) return;
    if (info.subsystem == SDL_SYSWM_WAYLAND) wayland_ = info.info.wl.display;
    if (info.subsystem != SDL_SYSWM_X11) return;
    x_window_ = info.info.x11.window;
    watch_connection(info.info.x11.display);
    watch_window(x_window_);
    // SDL passes the DestroyNotify on only as a window manager event; it is
    // the one sign of the end while the window is minimised and not drawn.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_AddEventWatch(on_event, this);
}

int sdl_window::on_event(void* self, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& x_event = event->syswm.msg->msg.x11.event;
    if (x_event.type == DestroyNotify && x_event.xdestroywindow.window == static_cast<sdl_window*>(self)->x_window_) {
        note_window_destroyed();
    }
    return 0;
}

sdl_window::~sdl_window() {
    const display_call closing;
    if (fault() == x_fault::connection_lost) {
        // Nothing to close on a server that is gone, and SDL's other
        // connection would end the process in Xlib if it tried.
        static_cast<void>(surface_.release());
        return;
    }
    if (x_window_ != 0) {
        SDL_DelEventWatch(on_event, this);
        watch_window(0);
    }
    surface_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool sdl_window::wayland_lost() {
    if (wayland_ == nullptr || wl_display_get_error(wayland_) == 0) return false;
    if (!wayland_lost_said_) {
        wayland_lost_said_ = true;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "ifsdrift: lost the connection to the Wayland display %s\n",
                     host::shown_text(name != nullptr && *name != '\0' ? name : "wayland-0").c_str());
    }
    return true;
}

void sdl_window::toggle_fullscreen() {
    const display_call toggling;
    if (fullscreen_) {
        if (SDL_SetWindowFullscreen(window_, 0) != 0) return;
        // Back to the window's own size, not the desktop's.
        SDL_SetWindowSize(window_, window_width_, window_height_);
        const SDL_Rect usable = usable_bounds(std::max(SDL_GetWindowDisplayIndex(window_), 0));
        const screen_rect place =
            centre_window({usable.x, usable.y, usable.w, usable.h}, window_manager_frame(), window_width_, window_height_);
        SDL_SetWindowPosition(window_, place.x, place.y);
    } else {
        SDL_GetWindowSize(window_, &window_width_, &window_height_);
        // Covering the monitor first, as at start: full screen also where no
        // window manager acts on the request.
        SDL_Rect monitor{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &monitor) == 0) {
            SDL_SetWindowPosition(window_, monitor.x, monitor.y);
            SDL_SetWindowSize(window_, monitor.w, monitor.h);
        }
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    }
    fullscreen_ = !fullscreen_;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

bool sdl_window::visible() const {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

double sdl_window::refresh_hz() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return fallback_refresh_hz;
    }
    return mode.refresh_rate;
}

void sdl_window::draw(const pc::vga_adapter& vga) {
    const display_call drawing;
    surface_->draw(vga);
}

void sdl_window::present() {
    const display_call presenting;
    surface_->present();
}

// Whether there was an event, taken from the window system.
bool sdl_window::next_event(SDL_Event& event) {
    const display_call pumping;
    return SDL_PollEvent(&event) != 0;
}

void sdl_window::handle_events(host::session& session) {
    SDL_Event event;
    while (next_event(event)) handle_event(event, session);
    if (fault() != x_fault::none) session.stop(stop_cause_of(fault()));
}

void sdl_window::wait_for_events(int longest_ms, host::session& session) {
    SDL_Event event;
    bool got = false;
    {
        const display_call waiting;
        got = SDL_WaitEventTimeout(&event, longest_ms) != 0;
    }
    if (got) {
        handle_event(event, session);
        handle_events(session);
    }
}

void sdl_window::handle_event(const SDL_Event& event, host::session& session) {
    switch (event.type) {
    case SDL_QUIT:  // also what SDL says when the Wayland compositor goes
        session.stop(wayland_lost() ? host::stop_cause::host_failed : host::stop_cause::window_closed);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) session.stop(host::stop_cause::window_closed);
        break;
    case SDL_KEYDOWN: {
        const key_press press = keys_.key_down(event.key.keysym);
        drop_text_ = false;
        if (session.paused() && ends_pause(press.meaning)) {
            // The key that ends a pause goes no further, nor does its text.
            session.resume();
            drop_text_ = press.meaning == key_meaning::text;
            break;
        }
        if (press.meaning == key_meaning::pause && event.key.repeat == 0) session.pause();
        if (press.meaning == key_meaning::print_screen && event.key.repeat == 0) session.capture_screen();
        if (press.meaning == key_meaning::keystroke) session.type_key(press.key);
        if (press.meaning == key_meaning::toggle_fullscreen && event.key.repeat == 0) toggle_fullscreen();
        if (press.meaning == key_meaning::break_request) session.stop(host::stop_cause::break_typed);
        break;
    }
    case SDL_TEXTINPUT:
        if (drop_text_) {
            drop_text_ = false;
            break;
        }
        for (const pc::keystroke key : keys_.text_input(event.text.text)) session.type_key(key);
        break;
    default:
        break;
    }
}

}  // namespace ifsdrift::desktop
