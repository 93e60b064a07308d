/*
 * Chooses an X window from the options, then forwards drawing, timing and events to the
 * x_window_target it owns.
 */
#include "hosts/desktop/screensaver_target.hpp"

#include "hosts/desktop/x_window_target.hpp"

namespace ifsdrift::desktop {

std::optional<std::uint64_t> screensaver_window(const host::host_options& options, const char* xscreensaver_window) {
    if (options.window_id) return options.window_id;
    if (xscreensaver_window != nullptr && *xscreensaver_window != '\0') {
        // An ID that does not parse is passed over, so --root still decides.
        if (const std::optional<std::uint64_t> window = host::parse_window_id(xscreensaver_window)) return window;
    }
    // An optional holding 0, unlike the empty one below: callers must test for presence, not for
    // zero.
    if (options.root) return 0;
    return std::nullopt;
}

std::unique_ptr<screensaver_target> screensaver_target::open(std::uint64_t window, std::string& error, bool& no_display) {
    std::unique_ptr<x_window_target> target = x_window_target::open(static_cast<unsigned long>(window), error, no_display);
    if (!target) return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<screensaver_target>(new screensaver_target(std::move(target)));
}

screensaver_target::screensaver_target(std::unique_ptr<x_window_target> window) : window_(std::move(window)) {}
// Defined here because the header only declares x_window_target, and unique_ptr needs the complete
// type to delete it.
screensaver_target::~screensaver_target() = default;

bool screensaver_target::visible() const { return window_->visible(); }
double screensaver_target::refresh_hz() const { return window_->refresh_hz(); }
void screensaver_target::draw(const pc::vga_adapter& vga) { window_->draw(vga); }
void screensaver_target::present() { window_->present(); }

void screensaver_target::handle_events(host::session& session) {
    window_->handle_events();
    // The owner destroyed its window: nothing is left to draw into; a normal end.
    if (window_->gone()) session.stop(host::stop_cause::window_closed);
}

// Does not check gone(): a window lost during the wait stops the session only at the next
// handle_events.
void screensaver_target::wait_for_events(int longest_ms, host::session&) { window_->wait_for_events(longest_ms); }

}  // namespace ifsdrift::desktop
