#include "hosts/web/web_session.hpp"

#include "hosts/common/trace_line.hpp"
#include "hosts/common/recording/screen_crc.hpp"

namespace ifsdrift::web {
namespace {

// The seed is what the program takes from the clock, so the clock is set to give it.
host::machine_settings machine_settings_for(std::uint16_t seed) {
    host::machine_settings settings = host::machine_settings::from_environment();
    settings.clock_seconds = seed;
    return settings;
}

}  // namespace

session::session(session_settings settings, page& page)
    : settings_(std::move(settings)),
      page_(page),
      session_(machine_settings_for(settings_.seed)) {}

session_outcome session::run() {
    running_ = true;
    session_.run(*this, this);
    running_ = false;
    return {frame_, session_.end()};
}

void session::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void session::console_poll() {
    ++frame_;
    if (session_.stopping()) return;
    if (settings_.trace) {
        page_.trace_line(host::trace_line(line_, frame_, locked_maps_, maps_, recording::screen_crc32(session_.machine().vga)));
    }
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_].frame <= frame_) {
        const host::scripted_key& key = settings_.keys[next_key_++];
        // A Ctrl-C in the script ends the run as scripted, not as an interruption.
        session_.type_key(key.key, host::stop_cause::run_complete);
        delivered_.push_back({frame_, key.key});
    }
    if (settings_.frames && frame_ >= *settings_.frames) {
        session_.stop(host::stop_cause::run_complete);
        return;
    }
    // Keys typed while the page has control are read by this same poll.
    page_.frame_shown(frame_);
}

// The program reads keys only after a status poll says one is waiting.
void session::console_wait() { page_.frame_shown(frame_); }

void session::type_key(pc::keystroke key) {
    if (!running_) return;
    session_.type_key(key);
    delivered_.push_back({frame_, host::as_recorded(key)});
}

std::string session::link_keys() const {
    std::vector<host::scripted_key> keys = delivered_;
    keys.insert(keys.end(), settings_.keys.begin() + static_cast<std::ptrdiff_t>(next_key_), settings_.keys.end());
    return host::key_script_text(keys);
}

std::array<std::uint8_t, 3> session::border_rgb() { return session_.machine().vga.border_rgb(); }

pc::plane_pointers session::screen_planes() { return pc::screen_planes(session_.machine().vga); }

colour_table session::screen_colours() { return colour_table_of(session_.machine().vga); }

}  // namespace ifsdrift::web
