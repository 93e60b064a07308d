// Where the programs' files go. A plain file is written under a temporary
// name beside its final one and renamed when complete, so that no partial
// file ever stands under the final name. A name that the user gave may also
// be a character device or a FIFO, written through directly, a symbolic
// link, whose target is replaced, or "-", standard output.
//
// A path is looked up once, name by name, by descriptor, and everything
// after (the temporary file, the rename) works on the folder found, so that
// no one can move the file elsewhere in between. A symbolic link on the way
// is followed only where the kernel's rule for sticky folders that all may
// write would follow it (its owner is the caller or the folder's), on every
// machine, whatever fs.protected_symlinks says.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ifsdrift::formats {

// What a final name may be besides a plain file that is replaced.
enum class output_kind {
    named_by_user,  // --gif FILE, --frame-png FILE: links, devices, FIFOs and "-" too
    made_up_name,   // a frame in --png DIR: anything but a plain file is refused
};

// A stream over descriptor (closed with it) whose writes wait for room in
// poll, so that a stop signal ends a write that no reader would ever take:
// once one has come, a write waits at most a second for the reader to make
// room, then fails (ECANCELED), as does every write after it. Nullptr on failure.
std::FILE* open_stopping_stream(int descriptor);

// The name that means standard output.
inline constexpr char standard_output_name[] = "-";

struct resolved_name;

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() { abandon(); }

    // Opens the output: a new, unique temporary file in the final file's
    // directory (never following or reusing an existing name), or the
    // device, FIFO or standard output itself. Waits for a FIFO's reader
    // until a stop signal comes. Returns what went wrong.
    // shown: the name messages give, when not final_path (a file written
    // where it waits to be moved to its own name).
    std::string create(const std::string& final_path, output_kind kind, const std::string& shown = {});
    std::FILE* stream() const { return stream_; }
    // The descriptor under stream(), for what a stream cannot set (its mode,
    // its owner); -1 when not open.
    int descriptor() const { return stream_ != nullptr ? descriptor_ : -1; }
    // The name as given, as messages show it (escaped, and cut when very
    // long: host::shown_path), "standard output" for "-".
    const std::string& path() const { return shown_name_; }
    // The temporary file written under until commit(), or empty.
    const std::string& temporary_path() const { return temporary_path_; }
    // What the plain file that commit() replaces was when create() found it
    // (read from its descriptor), or none for a new name.
    const std::optional<struct stat>& replaced() const { return replaced_; }

    // Whether the output is written through (standard output, a device, a
    // FIFO): what is written cannot be taken back.
    bool written_through() const { return stream_ != nullptr && temporary_name_.empty(); }
    // Flushes, so that a failure is known before commit. Returns what went
    // wrong; the file is then abandoned.
    std::string flush();
    // Flushes and closes; a temporary file is renamed into place, and
    // removed on any failure.
    std::string commit();
    // Closes and removes the temporary file, if any.
    void abandon();

private:
    std::string open_temporary(resolved_name& resolved);
    std::string open_stream(int descriptor);
    std::string failure(int error_number) const;
    void forget_temporary();

    std::string shown_name_;
    int folder_ = -1;             // the folder that holds the temporary file and its final name
    std::string target_name_;     // the final name in it, that the rename replaces
    std::string temporary_name_;  // empty when written through directly
    std::string temporary_path_;  // the temporary file as walked to, for the fault handler
    std::optional<struct stat> replaced_;
    std::FILE* stream_ = nullptr;
    int descriptor_ = -1;
};

// Why a frame's name in --png DIR cannot take a file (it is a directory, a
// link, a FIFO, ...), or empty for a plain file or a free name.
std::string refuse_unless_plain(const std::string& path);

// The name of the temporary file for a final file name: hidden, and no
// longer than name_max bytes when the final name is not.
std::string temporary_name(const std::string& final_name, long name_max);

// Folders that a run made for its files, so that a run that fails can take
// away those it left empty.
class made_folders {
public:
    made_folders() = default;
    made_folders(const made_folders&) = delete;
    made_folders& operator=(const made_folders&) = delete;
    ~made_folders() { keep(); }

    // name, made in folder (a descriptor, copied).
    void add(int folder, const std::string& name);
    // Removes those made, the deepest first, while they are empty.
    void remove_empty();
    // Forgets them: they stay.
    void keep();

private:
    struct made_folder {
        int folder;
        std::string name;
    };
    std::vector<made_folder> made_;
};

// Makes the folders that path's parent needs, as --png makes its folder,
// each added to made when given. Returns what went wrong.
std::string make_parent_directories(const std::string& path, made_folders* made = nullptr);
// The folder that --png DIR names, made if missing (through a symbolic
// link too). Returns what went wrong.
std::string make_frame_directory(const std::string& path, made_folders* made = nullptr);

// Why path cannot be written through, when a link on its way is one that
// is not followed ("LINK is a symbolic link that another user owns ..."),
// else empty: for a folder checked before the run that is made only later.
std::string link_refusal(const std::string& path);

// For tests: called in output_file::create once the path is resolved and
// before anything is made, where an attacker would swap a link.
void set_after_resolving_hook(void (*hook)());

// Reads the process umask once, before any thread starts, so that finished
// files get the permissions that a plain fopen would give them.
void remember_file_mode();

}  // namespace ifsdrift::formats
