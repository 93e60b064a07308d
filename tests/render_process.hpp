// Running ifsdrift-render as a user would, for the tests of its output files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace render_test {

struct process_result {
    int status = -1;  // exit status, or 128 + the signal that ended it
    int killed_by = 0;  // the signal that ended it (WIFSIGNALED), or 0
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory, removed with everything in it at the end of the test.
class scratch_directory {
public:
    scratch_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ifsdrift-render-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// Starts the renderer with its standard output and error in files.
// in_child runs in the child just before the renderer replaces it.
inline pid_t start_render(const std::vector<std::string>& arguments, const std::string& out_path,
                          const std::string& err_path, void (*in_child)() = nullptr) {
    std::vector<std::string> words = {IFSDRIFT_RENDER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (in_child != nullptr) in_child();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the renderer; one that is still running after limit_s is killed
// (and reported as ended by SIGKILL), so that a hang fails instead of stalling.
inline process_result wait_render(pid_t pid, const std::string& out_path, const std::string& err_path, int limit_s = 120) {
    process_result result;
    int wait_status = 0;
    for (int waited_ms = 0; pid > 0; waited_ms += 10) {
        const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) {
            result.status = status_of(wait_status);
            result.killed_by = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
            break;
        }
        if (done < 0) break;
        if (waited_ms >= limit_s * 1000) ::kill(pid, SIGKILL);
        ::usleep(10 * 1000);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

inline process_result run_render(const std::vector<std::string>& arguments, void (*in_child)() = nullptr) {
    static int serial = 0;
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("ifsdrift-render-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
                                 .string();
    const std::string out_path = base + ".out";
    const std::string err_path = base + ".err";
    return wait_render(start_render(arguments, out_path, err_path, in_child), out_path, err_path);
}

}  // namespace render_test
