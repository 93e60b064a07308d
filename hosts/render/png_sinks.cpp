/*
 * Writes frames as PNG files in two ways, both holding back the final names until the run's end is
 * known. The frames sink encodes each picture whole into a temporary folder, and its finish()
 * renames them into the target folder or removes them. The still sink opens its one output before
 * the run, encodes and writes at its frame, and commits at finish() unless the output is written
 * through. Both need open() to succeed before encode().
 */
#include "hosts/render/png_sinks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>

#include "hosts/common/formats/png_file.hpp"
#include "hosts/common/outside_text.hpp"

namespace ifsdrift::render {
namespace {

formats::text_chunks text_of(const host::frame_facts& frame, const png_settings& settings) {
    return formats::frame_text("ifsdrift-render", settings.seed, frame.frame, settings.keys_text);
}

}  // namespace

png_frames_sink::png_frames_sink(std::string directory, frame_selection selection, png_settings settings)
    : directory_(std::move(directory)), selection_(selection), settings_(std::move(settings)) {}

png_frames_sink::~png_frames_sink() {
    // The staged folder lies inside the target folder, so it must go first, or the target would
    // not be empty for the next step. After finish() this does nothing.
    drop_staged();
    made_.remove_empty();  // none when the frames were kept
}

std::string png_frames_sink::open() {
    if (std::string error = formats::make_frame_directory(directory_, &made_); !error.empty()) return error;
    // Made inside the target folder, so that finish() can move frames by rename alone. mkdtemp
    // writes the unique name over the X's, which is why the string must be writable and is kept
    // afterwards.
    std::string pattern = (std::filesystem::path(directory_) / ".frames.part-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Saved first, since removing the folders may change errno before the message is built.
        const int error_number = errno;
        made_.remove_empty();
        return "cannot write frames to " + host::shown_path(directory_) + ": " + std::strerror(error_number);
    }
    staging_ = pattern;
    return {};
}

std::string png_frames_sink::encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy*,
                                    std::vector<std::uint8_t>&) {
    char name[32];
    // Padded to six digits, so names sort in frame order: frame 42 becomes frame-000042.png.
    // Larger numbers grow wider, and the longest 64-bit value still fits the buffer.
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", frame.frame);
    const std::string path = (std::filesystem::path(directory_) / name).string();
    // The name it will take must be free for a file: known now, not after the run.
    if (std::string error = formats::refuse_unless_plain(path); !error.empty()) return error;
    const std::string staged = (std::filesystem::path(staging_) / name).string();
    return formats::write_png(staged, indices, frame.palette, text_of(frame, settings_), settings_.scale, path);
}

// Moved by descriptor, one rename a frame and nothing allocated for it.
std::string png_frames_sink::finish(bool keep, std::int64_t) {
    // The staging name is also empty when open() failed or was never reached, as when another
    // sink's failure makes the run finish them all.
    if (!keep || staging_.empty()) {
        drop_staged();
        made_.remove_empty();
        return {};
    }
    std::string error;
    DIR* const staged = ::opendir(staging_.c_str());
    const int target = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staged == nullptr || target < 0) error = "cannot write frames to " + host::shown_path(directory_) + ": " + std::strerror(errno);
    while (error.empty()) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(staged);
        if (entry == nullptr) {
            if (errno != 0) error = "cannot write frames to " + host::shown_path(directory_) + ": " + std::strerror(errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // An earlier file of the same name is replaced in one step. The first failure ends the
        // loop.
        if (::renameat(::dirfd(staged), entry->d_name, target, entry->d_name) != 0) {
            error = "cannot write " + host::shown_path((std::filesystem::path(directory_) / name).string()) + ": " + std::strerror(errno);
        }
    }
    if (staged != nullptr) ::closedir(staged);
    if (target >= 0) ::close(target);
    // On success only the empty folder is left to remove; on failure the frames not yet moved go
    // with it.
    drop_staged();
    if (error.empty()) made_.keep();
    return error;
}

void png_frames_sink::drop_staged() {
    if (staging_.empty()) return;
    std::error_code ignored;
    // The error_code form does not throw on a file system error, which matters as the destructor
    // comes through here.
    std::filesystem::remove_all(staging_, ignored);
    staging_.clear();
}

png_still_sink::png_still_sink(std::string path, std::int64_t frame, png_settings settings)
    : path_(std::move(path)), frame_(frame), settings_(std::move(settings)) {}

std::string png_still_sink::open() {
    if (std::string error = formats::make_parent_directories(path_); !error.empty()) return error;
    return file_.create(path_, formats::output_kind::named_by_user);
}

std::string png_still_sink::encode(const host::frame_copy& frame, host::screen_indices indices, const host::frame_copy*,
                                   std::vector<std::uint8_t>&) {
    return formats::encode_png(file_, indices, frame.palette, text_of(frame, settings_), settings_.scale);
}

std::string png_still_sink::write(const host::frame_copy&, std::vector<std::uint8_t>&) {
    // An output written through is committed now. Any other is only flushed, so that a write error
    // shows at this frame while the rename waits for finish().
    const bool through = file_.written_through();
    std::string error = through ? file_.commit() : file_.flush();
    written_ = error.empty();
    in_place_ = written_ && through;
    return error;
}

std::string png_still_sink::finish(bool keep, std::int64_t last_frame) {
    if (!keep) {
        file_.abandon();
        return {};
    }
    // A picture already in place needs nothing more; one only flushed gets its final name here. If
    // the frame never came, say frame 500 in a run that ended at 300, the output is abandoned and
    // the message gives both numbers.
    if (written_) {
        if (in_place_) return {};
        std::string error = file_.commit();
        in_place_ = error.empty();
        return error;
    }
    file_.abandon();
    return "cannot write " + file_.path() + ": the run ended at frame " + std::to_string(last_frame) + ", before frame " +
           std::to_string(frame_);
}

}  // namespace ifsdrift::render
