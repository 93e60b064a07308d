#include "hosts/web/web_session.hpp"

#include <span>

#include "hosts/common/trace_line.hpp"
#include "hosts/web/crc32.hpp"
#include "hosts/web/web_keys.hpp"

namespace ifsdrift::web {

session::session(session_settings settings, page& page)
    : settings_(std::move(settings)),
      page_(page),
      machine_(std::make_unique<pc::machine>()),
      indices_(pc::screen_pixels),
      rgba_(pc::screen_pixels * 4) {
    machine_->clock.fix(settings_.seed);
    machine_->console.attach(this);
}

session_outcome session::run() {
    running_ = true;
    const pc::run_result result = machine_->run([this](pc::machine& pc) { return program_main(pc, this); });
    running_ = false;
    return {frame_, result.status, !result.ended_by_break};
}

void session::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void session::console_poll() {
    ++frame_;
    if (settings_.trace) {
        machine_->vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(indices_.data(), pc::screen_pixels));
        page_.trace_line(host::trace_line(frame_, locked_maps_, maps_, crc32(indices_.data(), indices_.size())));
    }
    while (next_key_ < settings_.keys.size() && settings_.keys[next_key_].frame <= frame_) {
        const render::scripted_key& key = settings_.keys[next_key_++];
        machine_->console.push_key(key.key);  // a full buffer drops it, as the BIOS does
        delivered_.push_back({frame_, key.key});
    }
    if (settings_.frames && frame_ >= *settings_.frames) {
        stop();
        return;
    }
    // Keys typed while the page has control are read by this same poll.
    page_.frame_shown(frame_);
}

// The program reads keys only after a status poll says one is waiting.
void session::console_wait() { page_.frame_shown(frame_); }

bool session::type_key(pc::keystroke key) {
    if (!running_ || !machine_->console.push_key(key)) return false;
    delivered_.push_back({frame_, key});
    return true;
}

std::string session::link_keys() const {
    std::string text;
    auto add = [&text](const render::scripted_key& key) {
        if (!text.empty()) text += ',';
        text += std::to_string(key.frame) + ':' + key_script_text(key.key);
    };
    for (const render::scripted_key& key : delivered_) add(key);
    for (std::size_t i = next_key_; i < settings_.keys.size(); ++i) add(settings_.keys[i]);
    return text;
}

const std::uint8_t* session::screen_rgba() {
    machine_->vga.scan_out_indices(std::span<std::uint8_t, pc::screen_pixels>(indices_.data(), pc::screen_pixels));
    std::array<std::array<std::uint8_t, 4>, pc::palette_registers> colours{};
    for (int i = 0; i < pc::palette_registers; ++i) {
        const std::array<std::uint8_t, 3> rgb = machine_->vga.index_rgb(i);
        colours[i] = {rgb[0], rgb[1], rgb[2], 0xFF};
    }
    std::uint8_t* out = rgba_.data();
    for (std::uint8_t index : indices_) {
        const std::array<std::uint8_t, 4>& c = colours[index & 0x0F];
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        out[3] = c[3];
        out += 4;
    }
    return rgba_.data();
}

}  // namespace ifsdrift::web
