/*
 * Builds an output in a temporary file and moves it into place with one rename. create opens the
 * stream, the caller writes through it, and commit or abandon ends it; a non-empty temporary_path_
 * marks a file still to be unlinked. Errors come back as text, empty for success.
 */
#include "hosts/render/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ifsdrift::render {
namespace {

mode_t file_mode = 0644;

std::string describe(int error_number) { return std::strerror(error_number); }

}  // namespace

void remember_file_mode() {
    // The umask can only be read by setting it, so it is zero until the next line restores it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0644, and 077 gives 0600.
    file_mode = 0666 & ~mask;
}

std::string output_file::create(const std::string& final_path) {
    abandon();
    final_path_ = final_path;
    const std::filesystem::path final_name(final_path);
    const std::filesystem::path directory = final_name.parent_path();
    // A hidden name in the same directory, so that rename stays on one file system.
    std::string hidden_name(1, '.');
    hidden_name.append(final_name.filename().string()).append(".part-XXXXXX");
    // "out/a.gif" gives "out/.a.gif.part-XXXXXX"; a bare "a.gif" has an empty parent and gives
    // "./.a.gif.part-XXXXXX".
    const std::string pattern = ((directory.empty() ? std::filesystem::path(".") : directory) / hidden_name).string();
    // mkostemp overwrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // rename() would fail only at the end, after the whole run.
    struct stat existing {};
    if (::stat(final_path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return "cannot write " + final_path + ": " + describe(EISDIR);
    }
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return "cannot write " + final_path + ": " + describe(errno);
    temporary_path_ = name.data();
    ::fchmod(descriptor, file_mode);
    stream_ = ::fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        // Saved first, since close and unlink may change errno.
        const int error_number = errno;
        ::close(descriptor);
        abandon();
        return "cannot write " + final_path + ": " + describe(error_number);
    }
    return {};
}

std::string output_file::commit() {
    if (stream_ == nullptr) return "cannot write " + final_path_ + ": not open";
    std::string error;
    if (std::fflush(stream_) != 0) error = describe(errno);
    // Catches an earlier failed write even when this last flush succeeds.
    if (error.empty() && std::ferror(stream_) != 0) error = "write error";
    const int closed = std::fclose(stream_);
    const int close_errno = errno;
    // fclose ends the stream even when it fails; abandon must not close it again.
    stream_ = nullptr;
    if (error.empty() && closed != 0) error = describe(close_errno);
    if (error.empty() && std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) error = describe(errno);
    if (!error.empty()) {
        abandon();
        return "cannot write " + final_path_ + ": " + error;
    }
    // The temporary name is gone after the rename, so abandon has nothing to unlink.
    temporary_path_.clear();
    return {};
}

void output_file::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_path_.empty()) {
        ::unlink(temporary_path_.c_str());
        temporary_path_.clear();
    }
}

}  // namespace ifsdrift::render
