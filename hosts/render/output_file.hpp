// A file written under a temporary name beside its final one and renamed
// when complete, so that no partial file ever stands under the final name.
#pragma once

#include <cstdio>
#include <string>

namespace ifsdrift::render {

class output_file {
public:
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() { abandon(); }

    // Creates a new, unique temporary file in the final file's directory
    // (never following or reusing an existing name). Returns what went wrong.
    std::string create(const std::string& final_path);
    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return final_path_; }

    // Flushes, closes and renames; on any failure removes the temporary file.
    std::string commit();
    // Closes and removes the temporary file, if any.
    void abandon();

private:
    std::string final_path_;
    std::string temporary_path_;
    std::FILE* stream_ = nullptr;
};

// Reads the process umask once, before any thread starts, so that finished
// files get the permissions that a plain fopen would give them.
void remember_file_mode();

}  // namespace ifsdrift::render
