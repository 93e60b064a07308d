#include "hosts/common/formats/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/common/outside_text.hpp"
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

void (*after_resolving)() = nullptr;

void close_if_open(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

// Where a path leads, found once, name by name, by descriptor: the folder
// that holds its last name, and what stands there (nothing, for a name that
// is free). Everything after works on these descriptors and looks no name up
// again, so that what was checked is what is written.
struct resolved_name {
    resolved_name() = default;
    resolved_name(const resolved_name&) = delete;
    resolved_name& operator=(const resolved_name&) = delete;
    ~resolved_name() {
        close_if_open(folder);
        close_if_open(node);
    }
    int folder = -1;          // the folder holding name
    std::string folder_path;  // the folder as walked, for messages
    std::string name;
    int node = -1;  // an O_PATH descriptor of what stands at name, or -1 when it is free
    struct stat status {};
    int error = 0;               // errno
    std::string refused_link;    // a link not followed, as walked
};

namespace {

// The kernel's rule for a link (fs.protected_symlinks) or a FIFO
// (fs.protected_fifos) in a sticky folder that all may write, kept whatever
// those settings say: anyone there may make one, so it is used only when it
// is the caller's own or the folder owner's. Elsewhere only those who may
// write the folder make its nodes, and every one is used.
bool trusted_in(const struct stat& folder, const struct stat& node) {
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared) return true;
    return node.st_uid == ::geteuid() || node.st_uid == folder.st_uid;
}

// A path's names, in order; a final '/' asks for a folder, as "." (and
// "/" is the root's ".").
std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (path.ends_with('/')) names.emplace_back(".");
    return names;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

struct walk_rules {
    bool follow_last = false;  // a link at the last name is followed (else it is what stands there)
    bool make_folders = false;  // missing folders on the way, and at the last name, are made
    made_folders* made = nullptr;
};

// Opens name in folder without following a link; with make, a missing
// folder is made first. -1 and errno on failure.
int open_name(int folder, const std::string& name, bool make, made_folders* made) {
    const int node = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (node >= 0 || errno != ENOENT || !make) return node;
    if (::mkdirat(folder, name.c_str(), 0777) == 0) {
        if (made != nullptr) made->add(folder, name);
    } else if (errno != EEXIST) {
        return -1;
    }
    return ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void resolve(const std::string& path, const walk_rules& rules, resolved_name& out) {
    std::deque<std::string> names = names_of(path);
    const bool absolute = path.starts_with('/');
    if (names.empty()) {
        out.error = ENOENT;
        return;
    }
    out.folder = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    out.folder_path.assign(absolute ? 1 : 0, '/');  // not from a literal: GCC 12 warns wrongly (-Wrestrict)
    if (out.folder < 0) {
        out.error = errno;
        return;
    }
    int links = 0;
    while (!names.empty()) {
        std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        close_if_open(out.node);
        out.node = open_name(out.folder, name, rules.make_folders, rules.made);
        if (out.node < 0) {
            if (errno == ENOENT && last) {
                out.name = std::move(name);
                return;
            }
            out.error = errno;
            return;
        }
        if (::fstat(out.node, &out.status) != 0) {
            out.error = errno;
            return;
        }
        if (S_ISLNK(out.status.st_mode) && (!last || rules.follow_last)) {
            struct stat folder_status {};
            if (::fstat(out.folder, &folder_status) != 0) {
                out.error = errno;
                return;
            }
            if (!trusted_in(folder_status, out.status)) {
                out.refused_link = joined(out.folder_path, name);
                return;
            }
            if (++links > most_links) {
                out.error = ELOOP;
                return;
            }
            std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(out.status.st_size, PATH_MAX)) + 1);
            const ssize_t length = ::readlinkat(out.node, "", target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
                out.error = length < 0 ? errno : ENAMETOOLONG;
                return;
            }
            const std::string_view text(target.data(), static_cast<std::size_t>(length));
            if (text.empty()) {
                out.error = ENOENT;
                return;
            }
            std::deque<std::string> spliced = names_of(text);
            names.insert(names.begin(), spliced.begin(), spliced.end());
            if (text.starts_with('/')) {
                close_if_open(out.folder);
                out.folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                out.folder_path.assign(1, '/');
                if (out.folder < 0) {
                    out.error = errno;
                    return;
                }
            }
            continue;
        }
        if (last) {
            out.name = std::move(name);
            return;
        }
        if (!S_ISDIR(out.status.st_mode)) {
            out.error = ENOTDIR;
            return;
        }
        close_if_open(out.folder);
        out.folder = out.node;
        out.node = -1;
        out.folder_path = joined(out.folder_path, name);
    }
}

std::string refusal_of(const std::string& link) {
    return host::shown_path(link) + " is a symbolic link that another user owns in a sticky folder that all may write: not followed";
}

// The message for a name that could not be resolved, or empty.
std::string resolve_failure(const resolved_name& resolved, const std::string& prefix) {
    if (!resolved.refused_link.empty()) return prefix + ": " + refusal_of(resolved.refused_link);
    if (resolved.error != 0) return prefix + ": " + describe(resolved.error);
    return {};
}

// The pattern's last six characters (XXXXXX) made up, as mkstemp makes
// them up; the caller tries again when the name is taken. Called by the
// threads that encode --png's frames at once.
std::string fill_unique(std::string pattern) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<unsigned> counter{0};
        const auto mixed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u +
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (i * 5));
    }
    const std::size_t at = pattern.size() - sizeof random;
    for (std::size_t i = 0; i < sizeof random; ++i) pattern[at + i] = letters[random[i] % (sizeof letters - 1)];
    return pattern;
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

void made_folders::add(int folder, const std::string& name) {
    const int kept = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
    if (kept >= 0) made_.push_back({kept, name});
}

void made_folders::remove_empty() {
    // The deepest first; one that holds anything stays, and so do those above it.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        if (::unlinkat(made->folder, made->name.c_str(), AT_REMOVEDIR) != 0) break;
    }
    keep();
}

void made_folders::keep() {
    for (made_folder& made : made_) ::close(made.folder);
    made_.clear();
}

std::string make_parent_directories(const std::string& path, made_folders* made) {
    const std::string parent = fs::path(path).parent_path().string();
    if (parent.empty()) return {};
    resolved_name resolved;
    resolve(parent, {.follow_last = true, .make_folders = true, .made = made}, resolved);
    if (std::string error = resolve_failure(resolved, "cannot write " + host::shown_path(path)); !error.empty()) return error;
    if (!S_ISDIR(resolved.status.st_mode)) return "cannot write " + host::shown_path(path) + ": " + describe(ENOTDIR);
    return {};
}

std::string make_frame_directory(const std::string& path, made_folders* made) {
    const std::string prefix = "cannot write frames to " + host::shown_path(path);
    resolved_name resolved;
    resolve(path, {.follow_last = true, .make_folders = true, .made = made}, resolved);
    if (std::string error = resolve_failure(resolved, prefix); !error.empty()) return error;
    if (!S_ISDIR(resolved.status.st_mode)) {
        const mode_t mode = resolved.status.st_mode;
        return prefix + ": it is " + (S_ISREG(mode) ? std::string("a file") : std::string(kind_of(mode))) + ", not a directory";
    }
    return {};
}

std::string refuse_unless_plain(const std::string& path) {
    struct stat status {};
    const std::string prefix = "cannot write " + host::shown_path(path);
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? std::string() : prefix + ": " + describe(errno);
    if (S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return prefix + ": " + describe(EISDIR);
    return prefix + ": it is " + kind_of(status.st_mode) + ", not a plain file";
}

std::string link_refusal(const std::string& path) {
    resolved_name resolved;
    resolve(path, {.follow_last = true}, resolved);
    return resolved.refused_link.empty() ? std::string() : refusal_of(resolved.refused_link);
}

void set_after_resolving_hook(void (*hook)()) { after_resolving = hook; }

std::string output_file::failure(int error_number) const { return "cannot write " + shown_name_ + ": " + describe(error_number); }

std::string output_file::create(const std::string& final_path, output_kind kind, const std::string& shown) {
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
    shown_name_ = host::shown_path(shown.empty() ? final_path : shown);
    resolved_name resolved;
    resolve(final_path, {.follow_last = named}, resolved);
    if (std::string error = resolve_failure(resolved, "cannot write " + shown_name_); !error.empty()) {
        return error;
    }
    if (after_resolving != nullptr) after_resolving();
    if (resolved.node < 0) return open_temporary(resolved);
    const struct stat& status = resolved.status;
    if (S_ISDIR(status.st_mode)) return failure(EISDIR);
    if (S_ISREG(status.st_mode)) {
        replaced_ = status;
        return open_temporary(resolved);
    }
    const bool stream = S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
    if (!named || !stream) {
        return "cannot write " + shown_name_ + ": it is " + kind_of(status.st_mode) + ", not a plain file";
    }
    // Another user's FIFO there would hand them what is written.
    struct stat folder_status {};
    if (S_ISFIFO(status.st_mode) && ::fstat(resolved.folder, &folder_status) == 0 && !trusted_in(folder_status, status)) {
        return "cannot write " + shown_name_ + ": it is a FIFO that another user owns in a sticky folder that all may write: not written to";
    }
    // Written through, never replaced. A FIFO without a reader cannot be
    // opened without blocking; it is tried again until one comes, or a stop.
    int descriptor = -1;
    for (;;) {
        descriptor = ::openat(resolved.folder, resolved.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (descriptor >= 0) break;
        if (errno != ENXIO && errno != EINTR) return failure(errno);
        if (host::stop_signal() != 0) return "stopped while waiting for a reader of " + shown_name_;
        std::this_thread::sleep_for(reader_poll_interval);
    }
    // The node that was checked, and no other put in its place since.
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return "cannot write " + shown_name_ + ": it changed while being opened";
    }
    return open_stream(descriptor);
}

std::string output_file::open_temporary(resolved_name& resolved) {
    // A hidden name in the same folder, so that rename stays on one file system.
    long name_max = ::fpathconf(resolved.folder, _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    const std::string pattern = temporary_name(resolved.name, name_max);
    constexpr int most_tries = 100;
    int descriptor = -1;
    std::string name;
    for (int tries = 0; descriptor < 0 && tries < most_tries; ++tries) {
        name = fill_unique(pattern);
        descriptor = ::openat(resolved.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) return failure(errno);
    }
    if (descriptor < 0) return failure(EEXIST);
    folder_ = resolved.folder;
    resolved.folder = -1;
    temporary_name_ = name;
    target_name_ = resolved.name;
    temporary_path_ = joined(resolved.folder_path, name);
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
    const int closed = std::fclose(stream_);
    const int close_errno = errno;
    stream_ = nullptr;
    if (error.empty() && closed != 0) error = describe(close_errno);
    if (error.empty() && !temporary_name_.empty() &&
        ::renameat(folder_, temporary_name_.c_str(), folder_, target_name_.c_str()) != 0) {
        error = describe(errno);
    }
    if (!error.empty()) {
        abandon();
        return "cannot write " + shown_name_ + ": " + error;
    }
    forget_temporary();
    return {};
}

void output_file::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_name_.empty()) ::unlinkat(folder_, temporary_name_.c_str(), 0);
    forget_temporary();
}

void output_file::forget_temporary() {
    close_if_open(folder_);
    temporary_name_.clear();
    target_name_.clear();
    temporary_path_.clear();
    replaced_.reset();
}

}  // namespace ifsdrift::formats
