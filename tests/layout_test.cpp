// The include graph of the sources keeps the layout the README describes:
// arrows point down (hosts -> animation -> display -> machine), no host
// folder reaches into another's files (only the entry points do: ifsdrift's,
// which picks the window or the terminal, includes both, ifsdrift-render's
// the recorder), only hosts/ includes the
// headers of SDL, X11, the terminal or the browser, and no file includes
// itself round a circle. And the rules the README gives besides: hosts read
// the screen only through scan-out, nothing in machine/ reads the
// environment, and each source is listed for the build once, whichever build
// (native or the page) compiles it.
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
    {"hosts/ifsdrift-render", {"hosts/common", "hosts/render", "animation", "display", "machine"}},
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
    static const std::vector<std::string> prefixes = {"SDL", "X11/", "wayland-", "termios.h", "term.h", "curses.h", "ncurses",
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

// A header and its source are one unit (machine/scan_out.hpp and .cpp):
// a.cpp including b.hpp while b.cpp includes a.hpp is a circle between a
// and b, though no file reaches itself through the headers alone.
std::string unit_of(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

// The units each unit includes, itself left out.
std::map<std::string, std::set<std::string>> unit_includes() {
    std::map<std::string, std::set<std::string>> graph;
    for (const std::string& source : checked_sources()) {
        const std::string from = unit_of(source);
        graph[from];
        for (const include_line& include : includes_of(source_root / source)) {
            if (!include.quoted) continue;
            if (const std::string target = resolve(source, include.target); !target.empty() && unit_of(target) != from) {
                graph[from].insert(unit_of(target));
            }
        }
    }
    return graph;
}

// The units that lie on one circle together (each strongly connected set of
// two or more, Tarjan's way), each as its units in order: "a, b".
std::set<std::string> circles_of(const std::map<std::string, std::set<std::string>>& graph) {
    std::map<std::string, int> order;  // when each unit was reached
    std::map<std::string, int> lowest;  // the earliest unit on the stack it reaches
    std::vector<std::string> stack;
    std::set<std::string> on_stack;
    std::set<std::string> circles;
    const std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        order[unit] = lowest[unit] = static_cast<int>(order.size());
        stack.push_back(unit);
        on_stack.insert(unit);
        const auto targets = graph.find(unit);
        for (const std::string& next : targets == graph.end() ? std::set<std::string>{} : targets->second) {
            if (!order.count(next)) {
                visit(next);
                lowest[unit] = std::min(lowest[unit], lowest[next]);
            } else if (on_stack.count(next)) {
                lowest[unit] = std::min(lowest[unit], order[next]);
            }
        }
        if (lowest[unit] != order[unit]) return;
        std::set<std::string> together;
        for (std::string top; top != unit; stack.pop_back()) {
            top = stack.back();
            on_stack.erase(top);
            together.insert(top);
        }
        if (together.size() < 2) return;
        std::string circle;
        for (const std::string& member : together) circle += (circle.empty() ? "" : ", ") + member;
        circles.insert(circle);
    };
    for (const auto& [unit, targets] : graph) {
        if (!order.count(unit)) visit(unit);
    }
    return circles;
}

TEST(layout, units_including_each_other_are_a_circle) {
    // A fixture of two units that include each other through their sources.
    const std::map<std::string, std::set<std::string>> two = {{"a", {"b"}}, {"b", {"a"}}, {"c", {"a"}}};
    EXPECT_EQ(circles_of(two), std::set<std::string>{"a, b"});
    // Round three units, and two circles apart.
    const std::map<std::string, std::set<std::string>> three = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}};
    EXPECT_EQ(circles_of(three), std::set<std::string>{"a, b, c"});
    const std::map<std::string, std::set<std::string>> apart = {{"a", {"b"}}, {"b", {"a", "c"}}, {"c", {"d"}}, {"d", {"c"}}};
    EXPECT_EQ(circles_of(apart), (std::set<std::string>{"a, b", "c, d"}));
    const std::map<std::string, std::set<std::string>> diamond = {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}};
    EXPECT_TRUE(circles_of(diamond).empty());
}

TEST(layout, no_unit_includes_itself_round_a_circle) {
    for (const std::string& circle : circles_of(unit_includes())) ADD_FAILURE() << circle;
}

// A source's text without its // comments, line by line.
std::vector<std::string> code_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) lines.push_back(text.substr(0, text.find("//")));
    return lines;
}

// Where a checked folder's sources match a pattern in their code, as
// "file:line: text".
std::vector<std::string> uses_in(const std::string& top, const std::regex& pattern) {
    std::vector<std::string> found;
    for (const std::string& source : checked_sources()) {
        if (!source.starts_with(top + "/")) continue;
        const std::vector<std::string> lines = code_lines(source_root / source);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (std::regex_search(lines[i], pattern)) found.push_back(source + ":" + std::to_string(i + 1) + ": " + lines[i]);
        }
    }
    return found;
}

TEST(layout, hosts_read_the_screen_only_through_scan_out) {
    // The adapter's planes and latches are the program's side of the bus;
    // scan-out (machine/scan_out) is the monitor's.
    const std::regex plane_accessor(R"((\.|->)\s*(plane|latches)\s*\()");
    EXPECT_EQ(uses_in("hosts", plane_accessor), std::vector<std::string>{});
}

TEST(layout, nothing_in_machine_reads_the_environment) {
    // The emulated PC knows nothing of the process it runs in: the hosts read
    // the environment and hand the machine what it says.
    const std::regex environment(R"(\b(getenv|secure_getenv|environ)\b)");
    EXPECT_EQ(uses_in("machine", environment), std::vector<std::string>{});
}

// Every CMake file of the tree, relative to the root.
std::vector<std::string> cmake_files() {
    std::vector<std::string> files;
    for (auto at = fs::recursive_directory_iterator(source_root); at != fs::recursive_directory_iterator(); ++at) {
        const std::string name = at->path().filename().string();
        if (at->is_directory() && (name.starts_with(".") || name.starts_with("build") || name == "node_modules")) {
            at.disable_recursion_pending();
            continue;
        }
        if (at->is_regular_file() && (name == "CMakeLists.txt" || at->path().extension() == ".cmake")) {
            files.push_back(fs::relative(at->path(), source_root).generic_string());
        }
    }
    return files;
}

// The sources a CMake file names, relative to the root: a name from the
// root's variable is the root's, a name in cmake/ is the root's (the lists
// there are read from the root), any other plain name is beside the file;
// names made from other variables (the build's folders, a loop's) are left
// out.
std::set<std::string> sources_named(const std::string& cmake_file) {
    static const std::regex source_name(R"(([A-Za-z0-9_./${}-]+)\.cpp\b)");
    static const std::regex root_variable(R"(^\$\{(source_root|PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/)");
    std::set<std::string> named;
    std::ifstream in(source_root / cmake_file);
    for (std::string text; std::getline(in, text);) {
        text = text.substr(0, text.find('#'));
        for (auto match = std::sregex_iterator(text.begin(), text.end(), source_name); match != std::sregex_iterator();
             ++match) {
            std::string name = (*match)[1].str() + ".cpp";
            fs::path path;
            if (std::smatch root; std::regex_search(name, root, root_variable)) {
                path = name.substr(root.length());
            } else if (name.find('$') != std::string::npos) {
                continue;
            } else if (cmake_file.starts_with("cmake/")) {
                path = name;
            } else {
                path = fs::path(cmake_file).parent_path() / name;
            }
            named.insert(path.lexically_normal().generic_string());
        }
    }
    return named;
}

TEST(layout, each_source_is_listed_for_the_build_once) {
    // The page and the native build compile many of the same files: from one
    // list, or a file added to one build is missing from the other.
    std::map<std::string, std::vector<std::string>> listed_in;
    for (const std::string& cmake_file : cmake_files()) {
        for (const std::string& source : sources_named(cmake_file)) listed_in[source].push_back(cmake_file);
    }
    ASSERT_TRUE(listed_in.count("machine/scan_out.cpp")) << "the core's list was not read";
    ASSERT_TRUE(listed_in.count("hosts/web/page_glue.cpp")) << "the page's list was not read";
    for (const auto& [source, files] : listed_in) {
        std::string where;
        for (const std::string& file : files) where += " " + file;
        EXPECT_EQ(files.size(), 1u) << source << " is listed in" << where;
    }
    for (const std::string& source : checked_sources()) {
        if (source.ends_with(".cpp")) {
            EXPECT_TRUE(listed_in.count(source)) << source << " is in no build's list";
        }
    }
}

}  // namespace
