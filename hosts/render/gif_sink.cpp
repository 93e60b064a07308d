/*
 * Decides which frames of a run enter an animated GIF, compresses them and hands the images to the
 * file writer. takes fixes the file's colours from the first frame it accepts, and encode and
 * write later compare against them. encode borrows an encoder from a locked pool, so several
 * threads can compress at once. An empty encoded buffer carries "nothing changed" from encode to
 * write.
 */
#include "hosts/render/gif_sink.hpp"

#include <span>

#include "hosts/common/formats/output_file.hpp"

namespace ifsdrift::render {
namespace {

planes_view plane_bytes_of(const host::frame_copy& frame) { return planes_view(frame.planes, planes_view::extent); }

}  // namespace

gif_sink::gif_sink(gif_settings settings) : settings_(std::move(settings)) {}

std::string gif_sink::open() {
    if (std::string error = formats::make_parent_directories(settings_.path); !error.empty()) return error;
    return file_.create(settings_.path, settings_.scale);
}

// Meant for frames that takes accepted: after_skip is dereferenced unchecked, and it has a value
// for those.
std::int64_t gif_sink::start_cs(std::int64_t frame) const {
    const frame_selection& selection = settings_.selection;
    return gif_start_cs(*selection.after_skip(frame), selection.every, settings_.fps).value_or(0);
}

bool gif_sink::takes(const host::frame_facts& frame) {
    const frame_selection& selection = settings_.selection;
    const std::optional<std::int64_t> counted = selection.after_skip(frame.frame);
    if (!counted) return false;
    const std::optional<std::int64_t> start = gif_start_cs(*counted, selection.every, settings_.fps);
    if (!start) return false;
    // The start counts from the first frame after skip, so skip comes off the run's length too. An
    // unknown length always has room.
    const bool room_after = !settings_.frames || room_before_end(*start, *settings_.frames - selection.skip, settings_.fps);
    // The first frame is taken even without room, so that a very short run still yields an image.
    if (taken_any_ && !room_after) return false;
    if (!taken_any_) colours_ = frame.palette;
    taken_any_ = true;
    return true;
}

// The pointer leads into the caller's frame and lasts no longer than it.
const pc::rgb_palette* gif_sink::own_colours(const host::frame_facts& frame) const {
    return frame.palette == colours_ ? nullptr : &frame.palette;
}

std::unique_ptr<gif_image_encoder> gif_sink::take_encoder() {
    {
        std::lock_guard lock(encoders_mutex_);
        if (!encoders_.empty()) {
            std::unique_ptr<gif_image_encoder> encoder = std::move(encoders_.back());
            encoders_.pop_back();
            return encoder;
        }
    }
    // Made outside the lock, so that other threads need not wait for it.
    return std::make_unique<gif_image_encoder>(settings_.scale);
}

void gif_sink::give_back(std::unique_ptr<gif_image_encoder> encoder) {
    std::lock_guard lock(encoders_mutex_);
    encoders_.push_back(std::move(encoder));
}

std::string gif_sink::encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy* previous,
                             std::vector<std::uint8_t>& encoded) {
    // New colours change every pixel, and take a colour table of their own.
    rectangle area = whole_screen;
    // Without a previous frame there is nothing to compare with, so the whole screen is encoded.
    if (previous != nullptr && previous->palette == frame.palette) area = changed_rectangle(plane_bytes_of(*previous), plane_bytes_of(frame));
    encoded.clear();
    if (area.empty()) return {};
    std::unique_ptr<gif_image_encoder> encoder = take_encoder();
    std::string error = encoder->encode(indices, area, encoded, own_colours(frame));
    // Handed back before the error is looked at, so a failed frame keeps its encoder in the pool.
    give_back(std::move(encoder));
    if (error.empty()) return {};
    return "cannot compress frame " + std::to_string(frame.frame) + ": " + error;
}

std::string gif_sink::write(const host::frame_copy& frame, std::vector<std::uint8_t>& encoded) {
    if (!file_.started()) {
        if (std::string error = file_.start(frame.palette); !error.empty()) return error;
    }
    return file_.add(start_cs(frame.frame), !encoded.empty(), encoded, corner_index(plane_bytes_of(frame)), own_colours(frame));
}

std::string gif_sink::finish(bool keep, std::int64_t last_frame) {
    if (!keep) {
        file_.abandon();
        return {};
    }
    // The last frame taken stays until the run's last frame has had its time.
    return file_.finish(frame_start_cs(last_frame - settings_.selection.skip, settings_.fps));
}

}  // namespace ifsdrift::render
