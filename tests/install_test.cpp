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
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes of the icons unchanged. A file that cannot be opened reads as an
// empty string, so a caller that must tell missing from empty has to check for existence itself.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    // Only standard output reaches the pipe; commands whose error messages matter add 2>&1
    // themselves.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    // Appending by count keeps zero bytes, and a read of 0 ends the loop at end of file or on an
    // error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    // A shell that did not exit normally gives -1, as a pipe that could not be opened does, so
    // neither can pass for a real exit status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Single quotes keep spaces and dollar signs literal in the shell. The path itself must hold no
// single quote, which would end the quoting early.
std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

const fs::path build_dir = IFSDRIFT_BUILD_DIR;
const fs::path source_dir = IFSDRIFT_SOURCE_DIR;

// make install's own steps (without make's build first) and make uninstall.
std::pair<int, std::string> install(const fs::path& prefix, const fs::path& destdir) {
    // Nothing is built here, so the build directory must already hold a finished build.
    return run(quoted(source_dir / "scripts/install-tree") + " install " + quoted(build_dir) + " " + quoted(prefix) + " " +
               quoted(destdir) + " 2>&1");
}
std::pair<int, std::string> uninstall(const std::optional<fs::path>& destdir) {
    // Without a value DESTDIR is left off the command altogether, which is how the tests ask for
    // an uninstall that names no staging directory.
    return run("make -s -C " + quoted(source_dir) + " uninstall BUILD=" + quoted(build_dir) +
               (destdir ? " DESTDIR=" + quoted(*destdir) : "") + " 2>&1");
}

// Lists what lies below root, as paths relative to it: the directories alone if folders is true,
// otherwise everything else. The set makes comparisons independent of the order in which the file
// system lists entries. The root must exist, or the iterator throws.
std::set<std::string> tree(const fs::path& root, bool folders = false) {
    std::set<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (folders ? entry.is_directory() : !entry.is_directory()) paths.insert(fs::relative(entry.path(), root).string());
    }
    return paths;
}

unsigned be32(const std::string& bytes, std::size_t at) {
    unsigned value = 0;
    // The cast stops a byte above 0x7F from being sign-extended over the bytes already read. The
    // bytes 00 00 01 00 give 256. Reading past the end throws through at().
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Gives both the icon paths expected after an install and the width and height each picture must
// have, so it has to match the set that is installed.
const std::vector<int> icon_sizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Gives each test an empty staging directory and a build directory without install records, then
// puts the records back. The build directory is shared, so tests that install must not run at the
// same time against one build: each would see or remove the other's manifest.
class install_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ifsdrift-install-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        stage_ = pattern;
        // An install writes its manifest and record into the build; keep the user's.
        for (const char* name : {"install_manifest.txt", "install_record.txt"}) {
            const fs::path path = build_dir / name;
            // An empty optional records that the file was absent, which is different from a file
            // with no text: TearDown deletes the one and rewrites the other.
            saved_.emplace_back(path, fs::exists(path) ? std::optional(read_file(path)) : std::nullopt);
            // A manifest left by an earlier install would make the test's own install be refused.
            fs::remove(path);
        }
    }
    void TearDown() override {
        fs::remove_all(stage_);
        for (const auto& [path, text] : saved_) {
            if (text) {
                // The temporary stream closes at the end of the statement, which writes the text
                // out.
                std::ofstream(path, std::ios::binary) << *text;
            } else {
                fs::remove(path);
            }
        }
    }

    fs::path stage_;
    std::vector<std::pair<fs::path, std::optional<std::string>>> saved_;
};

TEST_F(install_test, installs_every_file_usable_and_uninstalls_them_and_their_folders) {
    const fs::path prefix = "/opt/ifsdrift-test";
    // relative_path drops the leading slash. Joining the absolute prefix directly would discard
    // stage_ and name /opt on the real system.
    const fs::path root = stage_ / prefix.relative_path();
    // A folder that was there before, with someone else's file: it stays.
    fs::create_directories(root / "share/applications");
    std::ofstream(root / "share/applications/other.desktop") << "[Desktop Entry]\n";
    const auto [status, log] = install(prefix, stage_);
    ASSERT_EQ(status, 0) << log;

    // The foreign other.desktop is in the list because the comparison covers everything below the
    // prefix, not just what the install put there.
    std::set<std::string> expected = {
        "bin/ifsdrift", "bin/ifsdrift-render", "share/man/man6/ifsdrift.6", "share/man/man1/ifsdrift-render.1",
        "share/applications/io.github.ifsdrift.ifsdrift.desktop", "share/applications/other.desktop",
        "share/metainfo/io.github.ifsdrift.ifsdrift.metainfo.xml", "share/doc/ifsdrift/LICENSE",
        "share/xscreensaver/config/ifsdrift.xml"};
    for (int size : icon_sizes) {
        expected.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/ifsdrift.png");
    }
    EXPECT_EQ(tree(root), expected) << "nothing outside the prefix, nothing missing";

    // The programs run from where they were put.
    const auto [version_status, version] = run(quoted(root / "bin/ifsdrift") + " --version");
    EXPECT_EQ(version_status, 0);
    // Finding the text at position 0, with the search limited to that position, is a test for how
    // the string begins.
    EXPECT_EQ(version.rfind("ifsdrift ", 0), 0u) << version;
    const auto [render_status, trace] = run(quoted(root / "bin/ifsdrift-render") + " --seed 3 --frames 2 --trace");
    EXPECT_EQ(render_status, 0);
    // Frames are numbered from 1, so the second of two is frame 2.
    EXPECT_NE(trace.find("\"frame\":2"), std::string::npos) << trace;

    // The pages carry the version; the entry names the icon; each icon is square at its size.
    EXPECT_EQ(read_file(root / "share/man/man6/ifsdrift.6").rfind(".TH IFSDRIFT 6 ", 0), 0u);
    EXPECT_NE(read_file(root / "share/man/man1/ifsdrift-render.1").find("\"ifsdrift " IFSDRIFT_VERSION "\""),
              std::string::npos);
    const std::string entry = read_file(root / "share/applications/io.github.ifsdrift.ifsdrift.desktop");
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=ifsdrift\n", "\nIcon=ifsdrift\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    for (int size : icon_sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::string icon = read_file(root / "share/icons/hicolor" / folder / "apps/ifsdrift.png");
        // A fatal check, since the reads below need 24 bytes. A PNG opens with an 8-byte
        // signature, then the length and type of its header chunk, 4 bytes each; width follows at
        // byte 16 and height at 20.
        ASSERT_GT(icon.size(), 24u) << folder;
        EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(be32(icon, 16), static_cast<unsigned>(size));
        EXPECT_EQ(be32(icon, 20), static_cast<unsigned>(size));
    }
    const std::string hack = read_file(root / "share/xscreensaver/config/ifsdrift.xml");
    EXPECT_NE(hack.find("<command arg=\"--root\"/>"), std::string::npos);

    // Another DESTDIR, or none, is refused: nothing removed, the manifest kept.
    for (const std::optional<fs::path>& wrong : {std::optional<fs::path>(), std::optional<fs::path>("/tmp/elsewhere")}) {
        const auto [refused, message] = uninstall(wrong);
        EXPECT_NE(refused, 0) << message;
        // The refusal must name the DESTDIR that was used for the install, so that the user can
        // repeat the command correctly.
        EXPECT_NE(message.find("DESTDIR=" + stage_.string()), std::string::npos) << message;
        EXPECT_EQ(tree(root), expected);
        EXPECT_TRUE(fs::exists(build_dir / "install_manifest.txt"));
    }

    const auto [uninstall_status, removed] = uninstall(stage_);
    EXPECT_EQ(uninstall_status, 0) << removed;
    EXPECT_EQ(tree(root), std::set<std::string>{"share/applications/other.desktop"});
    // The listing starts at the staging directory, so it also shows the folders above the prefix.
    // bin, share/man and the others are gone, while the chain down to share/applications remains
    // because the test made it first.
    EXPECT_EQ(tree(stage_, true), (std::set<std::string>{"opt", "opt/ifsdrift-test", "opt/ifsdrift-test/share",
                                                         "opt/ifsdrift-test/share/applications"}))
        << "the folders the install made go, the ones it found stay";
    EXPECT_FALSE(fs::exists(build_dir / "install_manifest.txt"));
}

TEST_F(install_test, puts_the_hack_description_where_xscreensaver_reads_it_for_usr_local) {
    const auto [status, log] = install("/usr/local", stage_);
    ASSERT_EQ(status, 0) << log;
    // The prefix is /usr/local but this one file goes under /usr/share, so uninstall has to clear
    // folders outside the prefix too.
    EXPECT_TRUE(fs::exists(stage_ / "usr/share/xscreensaver/config/ifsdrift.xml"));
    EXPECT_FALSE(fs::exists(stage_ / "usr/local/share/xscreensaver"));
    const auto [uninstall_status, removed] = uninstall(stage_);
    EXPECT_EQ(uninstall_status, 0) << removed;
    // The stage began empty, so even the top usr folder must go.
    EXPECT_TRUE(fs::is_empty(stage_)) << "every folder the install made is gone";
}

TEST_F(install_test, a_second_install_elsewhere_or_a_lost_manifest_is_refused_with_a_reason) {
    ASSERT_EQ(install("/opt/a", stage_).first, 0);
    // Same build and same stage, but another prefix. The refusal has to come before anything is
    // copied, and it points to the uninstall that must be run first.
    const auto [second, refusal] = install("/opt/b", stage_);
    EXPECT_NE(second, 0);
    EXPECT_NE(refusal.find("make uninstall"), std::string::npos) << refusal;
    EXPECT_FALSE(fs::exists(stage_ / "opt/b"));

    // Only the manifest goes; install_record.txt is left as it was.
    fs::remove(build_dir / "install_manifest.txt");  // as make clean does
    const auto [status, message] = uninstall(stage_);
    EXPECT_NE(status, 0);
    EXPECT_NE(message.find("make clean"), std::string::npos) << message;
    EXPECT_TRUE(fs::exists(stage_ / "opt/a/bin/ifsdrift")) << "nothing is guessed at";
}

// The installed metadata passes the checkers that desktops and distributions run.
TEST(installed_metadata, validates) {
    // The metainfo is checked as it stands in the build directory, the desktop entry as it stands
    // in the source.
    const fs::path metainfo = build_dir / "data/io.github.ifsdrift.ifsdrift.metainfo.xml";
    const fs::path entry = source_dir / "data/io.github.ifsdrift.ifsdrift.desktop";
    for (const std::string& command :
         {"appstreamcli validate --no-net --pedantic " + quoted(metainfo),
          "desktop-file-validate " + quoted(entry)}) {
        const auto [status, output] = run(command + " 2>&1");
        EXPECT_EQ(status, 0) << command << "\n" << output;
        // desktop-file-validate can print warnings and still exit with 0, so it must also be
        // silent. appstreamcli reports even on success, so its exit status alone decides.
        if (command.rfind("desktop", 0) == 0) {
            EXPECT_EQ(output, "") << command;
        }
    }
}

TEST(man_pages, lint_clean_and_fit_80_columns) {
    for (const char* page : {"man/ifsdrift.6", "man/ifsdrift-render.1"}) {
        const fs::path path = build_dir / page;
        // For groff, -z drops the formatted page and -ww turns on all warnings, leaving only
        // complaints in the output. They need not change the exit status, which is why the output
        // must be empty as well. The line length is set to 78 columns.
        for (const std::string& command :
             {"mandoc -Tlint -Wstyle " + quoted(path), "groff -ww -z -man -Tutf8 -rLL=78n " + quoted(path)}) {
            const auto [status, output] = run(command + " 2>&1");
            EXPECT_EQ(status, 0) << command << "\n" << output;
            EXPECT_EQ(output, "") << command;
        }
        // Any @ counts as a leftover placeholder, so the pages cannot use the character in their
        // text.
        EXPECT_EQ(read_file(path).find('@'), std::string::npos) << page << ": a placeholder left unconfigured";
    }
}

// make package's .deb: lintian finds no error, it installs and runs, and
// removing it leaves nothing. dpkg works on a root of its own, so the test
// never touches the system; the dependencies it names must be installed here.
TEST_F(install_test, the_debian_package_installs_runs_and_removes_cleanly) {
    // cpack runs from the stage and is given a folder there for its output, so TearDown clears the
    // package away with the rest.
    const auto [packed, pack_log] = run("cd " + quoted(stage_) + " && cpack -G DEB --config " +
                                        quoted(build_dir / "CPackConfig.cmake") + " -B " + quoted(stage_ / "pkg") + " 2>&1");
    ASSERT_EQ(packed, 0) << pack_log;
    // The captured architecture still ends with dpkg's newline, so this path is only a step
    // towards the real name.
    const fs::path deb = stage_ / "pkg" / ("ifsdrift_" IFSDRIFT_VERSION "_" + run("dpkg --print-architecture").second);
    const fs::path package = deb.string().substr(0, deb.string().size() - 1) + ".deb";  // less the newline
    ASSERT_TRUE(fs::exists(package)) << pack_log;

    const auto [lint, findings] = run("lintian --fail-on error " + quoted(package) + " 2>&1");
    EXPECT_EQ(lint, 0) << findings;
    EXPECT_EQ(findings.find("\nE: "), std::string::npos) << findings;

    // The field is a comma-separated list. Of each entry only the first word is kept, which drops
    // a version condition such as "(>= 2)" and any alternative after a bar.
    std::istringstream depends(run("dpkg-deb -f " + quoted(package) + " Depends").second);
    for (std::string dependency; std::getline(depends, dependency, ',');) {
        std::istringstream words(dependency);
        std::string name;
        words >> name;
        // The single quotes keep the shell from expanding ${...}, which is dpkg-query's own
        // format. An unknown package prints nothing and so fails the comparison.
        EXPECT_EQ(run("dpkg-query -W -f='${db:Status-Status}' " + name + " 2>/dev/null").second, "installed") << name;
    }

    const fs::path root = stage_ / "root";
    for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"}) {
        fs::create_directories(root / folder);
    }
    // Opening the stream creates an empty status file: a dpkg database that knows no packages.
    std::ofstream(root / "var/lib/dpkg/status").flush();
    // The fresh database lists none of the dependencies, so dpkg would refuse the package without
    // --force-depends; they were checked against the real system above. The log option keeps dpkg
    // from writing to its usual log file.
    const std::string dpkg = "dpkg --log=/dev/null --force-depends --root=" + quoted(root);
    const auto [installed, install_log] = run(dpkg + " -i " + quoted(package) + " 2>&1");
    ASSERT_EQ(installed, 0) << install_log;
    EXPECT_TRUE(fs::exists(root / "usr/share/xscreensaver/config/ifsdrift.xml"));
    EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/48x48/apps/ifsdrift.png"));
    // The launcher offers a window besides full screen, and passes the desktop's checker.
    const fs::path entry = root / "usr/share/applications/io.github.ifsdrift.ifsdrift.desktop";
    const std::string launcher = read_file(entry);
    for (const char* line : {"\nActions=window;\n", "\n[Desktop Action window]\nName=In a window\nExec=ifsdrift --window\n"}) {
        EXPECT_NE(launcher.find(line), std::string::npos) << line << "\nin:\n" << launcher;
    }
    // Comparing the pair demands success and silence together.
    EXPECT_EQ(run("desktop-file-validate " + quoted(entry) + " 2>&1"), std::make_pair(0, std::string()));

    const auto [help_status, help] = run(quoted(root / "usr/bin/ifsdrift") + " --help");
    EXPECT_EQ(help_status, 0);
    EXPECT_NE(help.find("--window"), std::string::npos) << help;
    const auto [render_status, trace] = run(quoted(root / "usr/bin/ifsdrift-render") + " --seed 1 --frames 1 --trace");
    EXPECT_EQ(render_status, 0);
    EXPECT_EQ(trace.rfind("{\"frame\":1,", 0), 0u) << trace;

    const auto [removed, remove_log] = run(dpkg + " -r ifsdrift 2>&1");
    ASSERT_EQ(removed, 0) << remove_log;
    std::set<std::string> left;
    for (const std::string& path : tree(root)) {
        // dpkg's own database stays in the root after a removal and is not part of the package.
        if (path.rfind("var/lib/dpkg/", 0) != 0) left.insert(path);
    }
    // The message is evaluated only when the check fails, so begin() is never dereferenced on an
    // empty set.
    EXPECT_TRUE(left.empty()) << "left after dpkg -r: " << *left.begin();
    // Status 1 means that the package is not known at all; one removed with configuration files
    // left behind would still be listed.
    EXPECT_EQ(run(dpkg + " -s ifsdrift >/dev/null 2>&1").first, 1) << "dpkg still knows the package";
}

}  // namespace
