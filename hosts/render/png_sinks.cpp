#include "hosts/render/png_sinks.hpp"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <span>

#include "hosts/common/formats/png_file.hpp"

namespace ifsdrift::render {
namespace {

std::span<const std::uint8_t, pc::screen_pixels> indices_of(const host::frame_copy& frame) {
    return std::span<const std::uint8_t, pc::screen_pixels>(frame.indices, pc::screen_pixels);
}

formats::text_chunks text_of(const host::frame_copy& frame, const png_settings& settings) {
    return formats::frame_text("ifsdrift-render", settings.seed, frame.frame, settings.keys_text);
}

}  // namespace

png_frames_sink::png_frames_sink(std::string directory, frame_selection selection, png_settings settings)
    : directory_(std::move(directory)), selection_(selection), settings_(std::move(settings)) {}

std::string png_frames_sink::open() { return formats::make_frame_directory(directory_); }

std::string png_frames_sink::encode(const host::frame_copy& frame, const host::frame_copy*, std::vector<std::uint8_t>&) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", frame.frame);
    const std::string path = (std::filesystem::path(directory_) / name).string();
    return formats::write_png(path, indices_of(frame), frame.palette, text_of(frame, settings_), settings_.scale);
}

png_still_sink::png_still_sink(std::string path, std::int64_t frame, png_settings settings)
    : path_(std::move(path)), frame_(frame), settings_(std::move(settings)) {}

std::string png_still_sink::open() {
    if (std::string error = formats::make_parent_directories(path_); !error.empty()) return error;
    return file_.create(path_, formats::output_kind::named_by_user);
}

std::string png_still_sink::encode(const host::frame_copy& frame, const host::frame_copy*, std::vector<std::uint8_t>&) {
    std::string error = formats::encode_png(file_.stream(), indices_of(frame), frame.palette, text_of(frame, settings_), settings_.scale);
    if (error.empty()) return {};
    file_.abandon();
    return "cannot write " + file_.path() + ": " + error;
}

std::string png_still_sink::write(const host::frame_copy&, std::vector<std::uint8_t>&) {
    std::string error = file_.commit();
    written_ = error.empty();
    return error;
}

std::string png_still_sink::finish(bool keep, std::int64_t last_frame) {
    if (!keep || written_) {
        file_.abandon();
        return {};
    }
    file_.abandon();
    return "cannot write " + file_.path() + ": the run ended at frame " + std::to_string(last_frame) + ", before frame " +
           std::to_string(frame_);
}

}  // namespace ifsdrift::render
