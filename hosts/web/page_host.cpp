#include "hosts/web/page_host.hpp"

#include "hosts/common/run_plan.hpp"
#include "hosts/common/trace_line.hpp"
#include "hosts/common/formats/screen_crc.hpp"

namespace ifsdrift::web {
namespace {

host::run_plan plan_for(page_run run) {
    host::run_plan plan;
    plan.seed = run.playback ? run.playback->seed : run.seed;
    plan.script = std::move(run.script);
    if (run.playback) host::play_back(plan, std::move(*run.playback));
    return plan;
}

}  // namespace

// The page has no test settings to give.
page_host::page_host(page_run run, page& page)
    : page_(page), trace_(run.trace), keep_screen_crcs_(run.keep_screen_crcs),
      session_(host::machine_settings{}, plan_for(std::move(run))) {}

page_outcome page_host::run() {
    running_ = true;
    session_.run(*this);
    running_ = false;
    session_.settle_replay();
    return {session_.frames_drawn(), session_.end(), session_.replay_divergence()};
}

void page_host::console_poll() {
    // As the session keeps them for a replay file: at each poll, the screen of the frame just drawn.
    if (keep_screen_crcs_) screen_crcs_.add(session_.machine().vga);
    if (session_.stopping() || !trace_) return;
    const std::uint32_t crc = formats::screen_crc32(session_.machine().vga);
    page_.trace_line(host::trace_line(line_, session_.frames_drawn(), session_.locked_maps(), session_.maps(), crc));
}

// Keys typed while the page has its turn are read by this same poll.
void page_host::script_typed() { page_.take_turn(session_.frames_drawn()); }

// The program reads keys only after a status poll says one is waiting.
void page_host::console_wait() { page_.take_turn(session_.frames_drawn()); }

void page_host::type_key(pc::keystroke key) {
    if (running_) session_.type_key(key);
}

std::string page_host::link_keys() const {
    std::vector<host::scripted_key> keys = session_.keys_typed();
    const std::span<const host::scripted_key> left = session_.script_keys_left();
    keys.insert(keys.end(), left.begin(), left.end());
    return host::key_script_text(keys);
}

std::array<std::uint8_t, 3> page_host::border_rgb() { return session_.machine().vga.border_rgb(); }

pc::plane_pointers page_host::screen_planes() { return pc::screen_planes(session_.machine().vga); }

picture page_host::take_picture(std::string_view program) {
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    pc::expand_groups(screen_planes(), 0, pc::screen_plane_bytes, indices.data());
    return picture_of(std::span<const std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels), pc::palette_rgb(session_.machine().vga), program, seed(), frame(), typed_keys());
}

colour_table page_host::screen_colours() { return colour_table_of(session_.machine().vga); }

}  // namespace ifsdrift::web
