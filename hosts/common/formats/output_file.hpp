// Where the renderer's files go. A plain file is written under a temporary
// name beside its final one and renamed when complete, so that no partial
// file ever stands under the final name. A name that the user gave may also
// be a character device or a FIFO, written through directly, a symbolic
// link, whose target is replaced, or "-", standard output.
#pragma once

#include <cstdio>
#include <string>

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
    // The name as given, for messages ("standard output" for "-").
    const std::string& path() const { return shown_name_; }
    // The temporary file written under until commit(), or empty.
    const std::string& temporary_path() const { return temporary_path_; }

    // Whether the output is written through (standard output, a device, a
    // FIFO): what is written cannot be taken back.
    bool written_through() const { return stream_ != nullptr && temporary_path_.empty(); }
    // Flushes, so that a failure is known before commit. Returns what went
    // wrong; the file is then abandoned.
    std::string flush();
    // Flushes and closes; a temporary file is renamed into place, and
    // removed on any failure.
    std::string commit();
    // Closes and removes the temporary file, if any.
    void abandon();

private:
    std::string open_temporary(const std::string& target);
    std::string open_stream(int descriptor);
    std::string failure(int error_number) const;

    std::string shown_name_;
    std::string target_path_;     // the file that the rename replaces
    std::string temporary_path_;  // empty when written through directly
    std::FILE* stream_ = nullptr;
    int descriptor_ = -1;
};

// Why a frame's name in --png DIR cannot take a file (it is a directory, a
// link, a FIFO, ...), or empty for a plain file or a free name.
std::string refuse_unless_plain(const std::string& path);

// The name of the temporary file for a final file name: hidden, and no
// longer than name_max bytes when the final name is not.
std::string temporary_name(const std::string& final_name, long name_max);

// Makes the folders that path's parent needs, as --png makes its folder.
// Returns what went wrong.
std::string make_parent_directories(const std::string& path);
// The folder that --png DIR names, made if missing (through a symbolic
// link too). Returns what went wrong.
std::string make_frame_directory(const std::string& path);

// Reads the process umask once, before any thread starts, so that finished
// files get the permissions that a plain fopen would give them.
void remember_file_mode();

}  // namespace ifsdrift::formats
