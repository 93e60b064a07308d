/*
 * Writes output files that take their final name only at the end: create() opens a temporary
 * beside the target, the caller fills a stdio stream, and commit() flushes, closes and renames,
 * while abandon() closes and unlinks. Standard output, FIFOs and character devices are written
 * directly, without a temporary. Streams write through callbacks that poll before anything that
 * may block, so that a stop signal can end the wait. Problems come back as text, empty for
 * success.
 */
#include "hosts/common/formats/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "hosts/common/stop_signals.hpp"

namespace ifsdrift::formats {
namespace {

namespace fs = std::filesystem;

// mkostemp makes its file 0600, so open_temporary() sets this mode instead; 0644 holds until
// remember_file_mode() has run.
mode_t file_mode = 0644;

std::string describe(int error_number) { return std::strerror(error_number); }

// As many links as the kernel follows in a path.
constexpr int most_links = 40;

// Follows symbolic links at the path's last component, as open() would,
// to the name that a rename must replace; a missing name is kept as it is.
// Returns 0 or the error.
int follow_links(std::string& path) {
    // The bound is inclusive: after 40 links the last pass still looks at the name reached, and
    // only a 41st link ends in ELOOP.
    for (int hops = 0; hops <= most_links; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode)) return 0;
        // Some links, those in /proc for one, report size 0, hence PATH_MAX as the least. readlink
        // cuts silently, so the extra byte tells a target that fits from one that was cut.
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, PATH_MAX)) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
        const fs::path link_target(std::string(target.data(), static_cast<std::size_t>(length)));
        // A relative target counts from the link's own directory: out/log pointing to old/log
        // becomes out/old/log.
        path = link_target.is_absolute() ? link_target.string() : (fs::path(path).parent_path() / link_target).string();
    }
    return ELOOP;
}

// What a node is, for the message that refuses it.
const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// How long a name in the directory may be.
long longest_name(const std::string& directory) {
    // pathconf gives -1 both on failure and for no limit; either way NAME_MAX is used.
    const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return name_max > 0 ? name_max : NAME_MAX;
}

constexpr auto reader_poll_interval = std::chrono::milliseconds(20);

// How long a write waits for room once a stop has come: a reader that still
// reads gets the rest; one that never will no longer holds the process.
constexpr int stop_grace_ms = 1000;

// The state behind one stream, owned by the FILE and deleted by close_stopping. gave_up stays set,
// so the flush inside a later fclose fails at once instead of waiting out another grace.
struct stopping_stream {
    int descriptor = -1;
    bool may_block = false;  // a pipe, a FIFO, a device: anything but a plain file
    bool gave_up = false;
};

// At most what poll's POLLOUT promises to take without blocking.
constexpr std::size_t pipe_room_bytes = PIPE_BUF;

// Waits until the descriptor takes bytes; false (errno ECANCELED) when a
// stop came and the grace went by without room.
bool wait_for_room(const stopping_stream& s) {
    for (;;) {
        // Read again on each pass: a wake from the signal descriptor alone comes round to here,
        // and the next poll then watches only the output, for at most the grace. Before a stop the
        // wait has no limit.
        const bool stopping = host::stop_signal() != 0;
        pollfd watched[2] = {{s.descriptor, POLLOUT, 0}, {host::stop_signal_descriptor(), POLLIN, 0}};
        const int ready = ::poll(watched, stopping || watched[1].fd < 0 ? 1 : 2, stopping ? stop_grace_ms : -1);
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0) {
            errno = ECANCELED;
            return false;
        }
        if (ready > 0 && watched[0].revents != 0) return true;  // room, or an error the write will give
    }
}

extern "C" ssize_t write_stopping(void* cookie, const char* bytes, std::size_t size) {
    auto& s = *static_cast<stopping_stream*>(cookie);
    std::size_t done = 0;
    while (done < size && !s.gave_up) {
        if (s.may_block && !wait_for_room(s)) {
            s.gave_up = errno == ECANCELED;
            break;
        }
        // The descriptor blocks, so a larger write could hang inside the kernel where no stop
        // reaches it. With a PIPE_BUF of 4096, 10000 bytes go as 4096, 4096 and 1808, with a wait
        // before each.
        const std::size_t chunk = s.may_block ? std::min(size - done, pipe_room_bytes) : size - done;
        const ssize_t written = ::write(s.descriptor, bytes + done, chunk);
        if (written < 0) {
            // Standard output may have been inherited non-blocking and answer EAGAIN; going round
            // again polls before the next try.
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // A call made after giving up skips the loop, so errno has to be set here.
    if (s.gave_up && done == 0) errno = ECANCELED;
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

extern "C" int close_stopping(void* cookie) {
    auto* s = static_cast<stopping_stream*>(cookie);
    const int closed = ::close(s->descriptor);
    delete s;
    return closed;
}

}  // namespace

// On success the stream owns the descriptor and fclose closes it; on nullptr it is still open and
// the caller's to close.
std::FILE* open_stopping_stream(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return nullptr;
    auto* s = new stopping_stream{descriptor, !S_ISREG(status.st_mode)};
    if (s->may_block) host::stop_signal_descriptor();  // made before any stop can come
    const cookie_io_functions_t functions{nullptr, write_stopping, nullptr, close_stopping};
    std::FILE* stream = ::fopencookie(s, "wb", functions);
    if (stream == nullptr) delete s;
    return stream;
}

// umask() tells the mask only by setting it, so for a moment the process has none: call this
// before other threads create files. A mask of 022 gives 0644, 077 gives 0600.
void remember_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    file_mode = 0666 & ~mask;
}

// The name is a dot, as much of the final name as fits, and the 12-character suffix whose X's
// mkostemp fills in. With name_max 255 up to 242 bytes are kept, 255 in all; clip.bin becomes
// .clip.bin.part-XXXXXX.
std::string temporary_name(const std::string& final_name, long name_max) {
    static const std::string suffix = ".part-XXXXXX";
    const std::size_t room = static_cast<std::size_t>(std::max<long>(name_max - 1 - static_cast<long>(suffix.size()), 0));
    std::size_t kept = std::min(final_name.size(), room);
    // Never half a UTF-8 character.
    while (kept > 0 && kept < final_name.size() && (static_cast<unsigned char>(final_name[kept]) & 0xC0) == 0x80) --kept;
    std::string name(1, '.');
    name.append(final_name, 0, kept).append(suffix);
    return name;
}

std::string make_parent_directories(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return {};
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return "cannot write " + path + ": " + error.message();
    return {};
}

std::string make_frame_directory(const std::string& path) {
    std::string target = path;
    // Links are resolved first so that a dangling one gets its target directory made; mkdir on the
    // link itself would fail with EEXIST.
    if (const int error_number = follow_links(target); error_number != 0) {
        return "cannot write frames to " + path + ": " + describe(error_number);
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        return "cannot write frames to " + path + ": it is " +
               (S_ISREG(status.st_mode) ? std::string("a file") : std::string(kind_of(status.st_mode))) +
               ", not a directory";
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return "cannot write frames to " + path + ": " + error.message();
    return {};
}

// Uses lstat, so a symbolic link is refused even when it leads to a plain file; a missing path is
// accepted.
std::string refuse_unless_plain(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? std::string() : "cannot write " + path + ": " + describe(errno);
    if (S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return "cannot write " + path + ": " + describe(EISDIR);
    return "cannot write " + path + ": it is " + kind_of(status.st_mode) + ", not a plain file";
}

std::string output_file::failure(int error_number) const { return "cannot write " + shown_name_ + ": " + describe(error_number); }

std::string output_file::create(const std::string& final_path, output_kind kind, const std::string& shown) {
    // Output still open from an earlier create() is dropped, its temporary with it.
    abandon();
    const bool named = kind == output_kind::named_by_user;
    if (named && final_path == standard_output_name) {
        shown_name_ = "standard output";
        if (::isatty(STDOUT_FILENO)) return "cannot write to standard output: it is a terminal";
        // A descriptor of its own, so that closing the file leaves standard output open.
        const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (descriptor < 0) return failure(errno);
        return open_stream(descriptor);
    }
    shown_name_ = shown.empty() ? final_path : shown;
    std::string target = final_path;
    // Only a path the user named is followed through links; for other kinds the lstat below sees
    // the link itself and it is refused.
    if (named) {
        if (const int error_number = follow_links(target); error_number != 0) return failure(error_number);
    }
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno != ENOENT) return failure(errno);
        return open_temporary(target);
    }
    if (S_ISDIR(status.st_mode)) return failure(EISDIR);
    if (S_ISREG(status.st_mode)) return open_temporary(target);
    const bool stream = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
    if (!named || !stream) return "cannot write " + shown_name_ + ": it is " + kind_of(status.st_mode) + ", not a plain file";
    // Written through, never replaced. A FIFO without a reader cannot be
    // opened without blocking; it is tried again until one comes, or a stop.
    int descriptor = -1;
    for (;;) {
        descriptor = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor >= 0) break;
        // ENXIO is the answer of a FIFO that has no reader. The stop is looked at only after a
        // failed attempt, so a reader already there is still served.
        if (errno != ENXIO && errno != EINTR) return failure(errno);
        if (host::stop_signal() != 0) return "stopped while waiting for a reader of " + shown_name_;
        std::this_thread::sleep_for(reader_poll_interval);
    }
    // The name may have been replaced since lstat, so the node actually opened is checked.
    // O_NONBLOCK served only the open and is taken off again, as wait_for_room does the waiting
    // from here.
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode)) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return "cannot write " + shown_name_ + ": it changed while being opened";
    }
    return open_stream(descriptor);
}

std::string output_file::open_temporary(const std::string& target) {
    const fs::path final_name(target);
    const std::string directory = final_name.parent_path().empty() ? std::string(".") : final_name.parent_path().string();
    // A hidden name in the same directory, so that rename stays on one file system.
    const std::string pattern =
        (fs::path(directory) / temporary_name(final_name.filename().string(), longest_name(directory))).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return failure(errno);
    // Recorded before the stream is opened, so that abandon() in open_stream() can unlink the file
    // if that fails.
    temporary_path_ = name.data();
    target_path_ = target;
    ::fchmod(descriptor, file_mode);
    return open_stream(descriptor);
}

std::string output_file::open_stream(int descriptor) {
    descriptor_ = descriptor;
    stream_ = open_stopping_stream(descriptor);
    if (stream_ == nullptr) {
        // Saved first, since close and unlink may overwrite errno.
        const int error_number = errno;
        ::close(descriptor);
        abandon();
        return failure(error_number);
    }
    return {};
}

// A failed flush is final: the output is abandoned, and later calls report it as not open.
std::string output_file::flush() {
    if (stream_ == nullptr) return "cannot write " + shown_name_ + ": not open";
    if (std::fflush(stream_) == 0 && std::ferror(stream_) == 0) return {};
    const std::string error = failure(errno);
    abandon();
    return error;
}

std::string output_file::commit() {
    if (stream_ == nullptr) return "cannot write " + shown_name_ + ": not open";
    std::string error;
    if (std::fflush(stream_) != 0) error = describe(errno);
    if (error.empty() && std::ferror(stream_) != 0) error = "write error";
    // fclose releases the stream even when it fails, so it runs whatever went before and stream_
    // is cleared either way. The first error found is the one told.
    const int closed = std::fclose(stream_);
    const int close_errno = errno;
    stream_ = nullptr;
    if (error.empty() && closed != 0) error = describe(close_errno);
    // Reached without an error only after flush and close, so a failed write leaves an existing
    // target as it was. Output written directly has no temporary path and skips the rename.
    if (error.empty() && !temporary_path_.empty() && std::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
        error = describe(errno);
    }
    if (!error.empty()) {
        abandon();
        return "cannot write " + shown_name_ + ": " + error;
    }
    // The temporary name is gone after the rename; forgetting it keeps a later abandon() from
    // unlinking it.
    temporary_path_.clear();
    return {};
}

// Harmless to repeat, as both members are cleared. For output written directly, fclose still sends
// what is buffered, and nothing already written is taken back.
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

}  // namespace ifsdrift::formats
