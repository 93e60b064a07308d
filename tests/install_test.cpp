// cmake --install into a staging directory (DESTDIR): every file in its
// place and usable from there, and make uninstall taking them all away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

class install_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ifsdrift-install-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        stage_ = pattern;
        // An install writes its manifest into the build; keep the user's.
        manifest_ = fs::path(IFSDRIFT_BUILD_DIR) / "install_manifest.txt";
        if (fs::exists(manifest_)) saved_manifest_ = read_file(manifest_);
    }
    void TearDown() override {
        fs::remove_all(stage_);
        if (saved_manifest_) {
            std::ofstream(manifest_, std::ios::binary) << *saved_manifest_;
        } else {
            fs::remove(manifest_);
        }
    }

    fs::path stage_;
    fs::path manifest_;
    std::optional<std::string> saved_manifest_;
};

TEST_F(install_test, installs_every_file_usable_and_uninstalls_them) {
    const fs::path prefix = "/opt/ifsdrift-test";
    const fs::path root = stage_ / prefix.relative_path();
    const auto [status, log] = run("DESTDIR=" + quoted(stage_) + " '" CMAKE_COMMAND "' --install '" IFSDRIFT_BUILD_DIR
                                   "' --prefix " + quoted(prefix) + " 2>&1");
    ASSERT_EQ(status, 0) << log;

    const std::set<std::string> expected = {
        "bin/ifsdrift", "bin/ifsdrift-render", "share/man/man6/ifsdrift.6", "share/man/man1/ifsdrift-render.1",
        "share/applications/ifsdrift.desktop", "share/pixmaps/ifsdrift.png", "share/doc/ifsdrift/LICENSE",
        "share/xscreensaver/config/ifsdrift.xml"};
    std::set<std::string> installed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stage_)) {
        if (entry.is_regular_file()) installed.insert(fs::relative(entry.path(), root).string());
    }
    EXPECT_EQ(installed, expected) << "nothing outside the prefix, nothing missing";

    // The programs run from where they were put.
    for (const char* program : {"bin/ifsdrift", "bin/ifsdrift-render"}) {
        EXPECT_NE(fs::status(root / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    const auto [version_status, version] = run(quoted(root / "bin/ifsdrift") + " --version");
    EXPECT_EQ(version_status, 0);
    EXPECT_EQ(version.rfind("ifsdrift ", 0), 0u) << version;
    const auto [render_status, trace] = run(quoted(root / "bin/ifsdrift-render") + " --seed 3 --frames 2 --trace");
    EXPECT_EQ(render_status, 0);
    EXPECT_NE(trace.find("\"frame\":2"), std::string::npos) << trace;

    // The pages, the desktop entry, the icon it names and the licence are what they say.
    EXPECT_EQ(read_file(root / "share/man/man6/ifsdrift.6").rfind(".TH IFSDRIFT 6", 0), 0u);
    EXPECT_EQ(read_file(root / "share/man/man1/ifsdrift-render.1").rfind(".TH IFSDRIFT-RENDER 1", 0), 0u);
    const std::string entry = read_file(root / "share/applications/ifsdrift.desktop");
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=ifsdrift\n", "\nIcon=ifsdrift\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    const std::string icon = read_file(root / "share/pixmaps/ifsdrift.png");
    ASSERT_GT(icon.size(), 24u);
    EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto be32 = [&icon](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(icon[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(icon[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(icon[at + 2])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(icon[at + 3]));
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
    EXPECT_NE(read_file(root / "share/doc/ifsdrift/LICENSE").find("MIT License"), std::string::npos);
    const std::string hack = read_file(root / "share/xscreensaver/config/ifsdrift.xml");
    EXPECT_NE(hack.find("<screensaver name=\"ifsdrift\""), std::string::npos);
    EXPECT_NE(hack.find("<command arg=\"--root\"/>"), std::string::npos);

    const auto [uninstall_status, removed] = run("make -s -C '" IFSDRIFT_SOURCE_DIR "' uninstall BUILD='" IFSDRIFT_BUILD_DIR
                                                 "' DESTDIR=" + quoted(stage_) + " 2>&1");
    EXPECT_EQ(uninstall_status, 0) << removed;
    std::set<std::string> left;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(stage_)) {
        if (e.is_regular_file()) left.insert(e.path().string());
    }
    EXPECT_TRUE(left.empty()) << "still there after make uninstall: " << *left.begin();
}

}  // namespace
