// The include graph of the sources keeps the layout the README describes:
// arrows point down (hosts -> animation -> display -> machine), no host
// folder reaches into another's files (only the ifsdrift entry point, which
// picks the window or the terminal, includes both), only hosts/ includes the
// headers of SDL, X11, the terminal or the browser, and no header includes
// itself round a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_root = IFSDRIFT_SOURCE_DIR;

// The folders whose includes are checked, and what each may include besides
// the standard library and itself.
const std::map<std::string, std::set<std::string>> allowed_includes = {
    {"machine", {}},
    {"display", {"machine"}},
    {"animation", {"display", "machine"}},
    {"hosts/common", {"animation", "display", "machine"}},
    {"hosts/desktop", {"hosts/common", "animation", "display", "machine"}},
    {"hosts/terminal", {"hosts/common", "animation", "display", "machine"}},
    {"hosts/render", {"hosts/common", "animation", "display", "machine"}},
    {"hosts/web", {"hosts/common", "animation", "display", "machine"}},
    {"hosts/ifsdrift", {"hosts/common", "hosts/desktop", "hosts/terminal", "animation", "display", "machine"}},
};

struct include_line {
    std::string target;  // as written between the quotes or angle brackets
    bool quoted;
    int line;
};

std::vector<include_line> includes_of(const fs::path& file) {
    static const std::regex include_pattern(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<include_line> found;
    std::ifstream in(file);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (std::regex_search(text, match, include_pattern)) found.push_back({match[2], match[1] == "\"", number});
    }
    return found;
}

// The checked folder a source path (relative to the root) lies in; empty when none.
std::string folder_of(const std::string& path) {
    std::string best;
    for (const auto& [folder, allowed] : allowed_includes) {
        if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
    }
    return best;
}

// Every C++ source of the checked folders, relative to the root.
std::vector<std::string> checked_sources() {
    std::vector<std::string> sources;
    for (const char* top : {"machine", "display", "animation", "hosts"}) {
        for (const auto& entry : fs::recursive_directory_iterator(source_root / top)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) {
                sources.push_back(fs::relative(entry.path(), source_root).generic_string());
            }
        }
    }
    return sources;
}

// A quoted include names a file from the root, or else one beside the file.
std::string resolve(const std::string& from, const std::string& target) {
    if (fs::exists(source_root / target)) return target;
    const fs::path beside = fs::path(from).parent_path() / target;
    if (fs::exists(source_root / beside)) return beside.lexically_normal().generic_string();
    return {};
}

bool is_platform_header(const std::string& target) {
    static const std::vector<std::string> prefixes = {"SDL", "X11/", "termios.h", "term.h", "curses.h", "ncurses",
                                                      "emscripten", "sys/ioctl.h"};
    for (const std::string& prefix : prefixes) {
        if (target.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(layout, the_checked_folders_hold_sources) {
    // A moved tree would make every other check here pass on nothing.
    const std::vector<std::string> sources = checked_sources();
    std::set<std::string> folders;
    for (const std::string& source : sources) folders.insert(folder_of(source));
    for (const auto& [folder, allowed] : allowed_includes) EXPECT_TRUE(folders.count(folder)) << folder;
}

TEST(layout, each_folder_includes_only_the_folders_below_it) {
    for (const std::string& source : checked_sources()) {
        const std::string folder = folder_of(source);
        ASSERT_FALSE(folder.empty()) << source << " is in no folder of the layout";
        for (const include_line& include : includes_of(source_root / source)) {
            if (!include.quoted) {
                if (!folder.starts_with("hosts/")) {
                    EXPECT_FALSE(is_platform_header(include.target))
                        << source << ":" << include.line << " includes <" << include.target << ">";
                }
                continue;
            }
            const std::string target = resolve(source, include.target);
            ASSERT_FALSE(target.empty()) << source << ":" << include.line << ": \"" << include.target
                                         << "\" is not a file of the tree";
            const std::string target_folder = folder_of(target);
            EXPECT_TRUE(target_folder == folder || allowed_includes.at(folder).count(target_folder))
                << source << ":" << include.line << " (" << folder << ") includes " << target << " ("
                << (target_folder.empty() ? "outside the layout" : target_folder) << ")";
        }
    }
}

TEST(layout, no_file_includes_itself_round_a_circle) {
    std::map<std::string, std::vector<std::string>> graph;
    for (const std::string& source : checked_sources()) {
        for (const include_line& include : includes_of(source_root / source)) {
            if (!include.quoted) continue;
            if (const std::string target = resolve(source, include.target); !target.empty()) {
                graph[source].push_back(target);
            }
        }
    }
    enum class mark { unseen, open, done };
    std::map<std::string, mark> marks;
    std::vector<std::string> path;
    std::string circle;
    const std::function<void(const std::string&)> visit = [&](const std::string& file) {
        marks[file] = mark::open;
        path.push_back(file);
        for (const std::string& next : graph[file]) {
            if (!circle.empty()) break;
            if (marks[next] == mark::open) {
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
                circle += next;
            } else if (marks[next] == mark::unseen) {
                visit(next);
            }
        }
        path.pop_back();
        marks[file] = mark::done;
    };
    for (const auto& [file, targets] : graph) {
        if (marks[file] == mark::unseen) visit(file);
    }
    EXPECT_EQ(circle, "");
}

}  // namespace
