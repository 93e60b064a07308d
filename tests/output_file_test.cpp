// Outputs through symbolic links: followed only as the kernel's rule for
// sticky folders that all may write allows, whatever fs.protected_symlinks
// says, and resolved once, so that a link swapped while a file is written
// moves nothing elsewhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/host_options.hpp"
#include "hosts/common/run_plan.hpp"
#include "render_process.hpp"

namespace {

namespace fs = std::filesystem;
using ifsdrift::formats::output_file;
using ifsdrift::formats::output_kind;
using render_test::read_file;
using render_test::run_render;
using render_test::scratch_directory;

// The user nobody, whom links are given to as another user's.
constexpr uid_t other_user = 65534;

// The inner braces end the temporary stream's scope, so the text is flushed and the file closed
// before the mode is set. An existing file is truncated in place and keeps its owner. chmod sets
// the exact mode whatever the umask is. A failed ASSERT returns from this helper only, so the
// calling test goes on with the failure recorded.
void write_text(const std::string& path, const std::string& text, mode_t mode) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

// mkdir's mode passes through the umask and would lose bits such as write for others, so the
// wanted mode is set by chmod at the end. A group of -1 tells chown to leave the group as it is.
void make_folder(const std::string& path, mode_t mode, uid_t owner) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);  // after chown, which clears nothing here
}

void make_link(const std::string& target, const std::string& link, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link << ": " << std::strerror(errno);
    // lchown changes the link itself; chown would follow it and give the target to that owner,
    // leaving the link as the caller's.
    ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0) << link << ": " << std::strerror(errno);
}

// Writes text to path as the renderer writes a --gif; the error, or empty.
std::string write_output(const std::string& path, const std::string& text) {
    // Returns at the first error: if create fails, the stream is never touched. Otherwise the
    // result of commit is the result of the whole write, so an empty string means that both steps
    // succeeded.
    output_file file;
    if (std::string error = file.create(path, output_kind::named_by_user); !error.empty()) return error;
    std::fputs(text.c_str(), file.stream());
    return file.commit();
}

// Lists hidden names too, but not "." and "..", so a temporary file left behind shows up. The
// order is unspecified, so callers compare a single name, the count or emptiness. A missing folder
// throws.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// A folder of the test's own (0755) with a file only root may read, and
// folders of each kind for links to it to stand in.
class link_places : public testing::Test {
protected:
    // A skip here keeps the test body from running. As root, the caller's user is 0, so links
    // given to 65534 count as another user's. The folders differ in one condition at a time from
    // "shared", which is sticky, writable by all and owned by root: "shared-by-other" changes the
    // owner, "open" drops the sticky bit, and "sticky-closed" drops write permission for group and
    // others.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user (nobody) as that user's";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        secret = dir / "secret";
        write_text(secret, "root only\n", 0600);
        make_folder(dir / "secrets", 0700, 0);
        make_folder(dir / "shared", 01777, 0);
        make_folder(dir / "shared-by-other", 01777, other_user);
        make_folder(dir / "open", 0777, 0);
        make_folder(dir / "sticky-closed", 01755, 0);
    }

    // Each test gets a fixture object of its own, and so a fresh directory; links made by one test
    // are not seen by the next.
    scratch_directory dir;
    std::string secret;
};

// Each case places one link, writes through it, and then checks the message, the file behind the
// link, and that nothing was left over in either folder.
TEST_F(link_places, a_link_is_followed_only_where_the_kernels_rule_for_sticky_folders_would_follow_it) {
    struct link_case {
        const char* name;
        const char* folder;
        uid_t link_owner;
        bool through_folder_link;  // the link names the folder on the way, not the file
        bool followed;
    };
    // A link is refused only if its folder is sticky and writable by all, and its owner is neither
    // the caller nor the folder's owner. In "shared" (01777, owner 0) a link of 65534 matches
    // neither 0 nor 0 and is refused; in "shared-by-other" the same link matches the folder's
    // owner 65534 and is followed.
    const link_case cases[] = {
        {"another user's, in a shared sticky folder", "shared", other_user, false, false},
        {"the caller's own, there", "shared", 0, false, true},
        {"the folder owner's, in a sticky folder of theirs", "shared-by-other", other_user, false, true},
        {"another user's, in a folder all may write that is not sticky", "open", other_user, false, true},
        {"another user's, in a sticky folder only its owner may write", "sticky-closed", other_user, false, true},
        {"another user's, as a folder on the way, in a shared sticky folder", "shared", other_user, true, false},
        {"the caller's own, as a folder on the way, there", "shared", 0, true, true},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A followed case before this one has changed the text, so it is put back for the refused
        // cases to compare against.
        write_text(secret, "root only\n", 0600);
        const std::string link = dir / (std::string(c.folder) + "/link");
        std::string given = link;
        if (c.through_folder_link) {
            make_link(dir / "secrets", link, c.link_owner);
            given += "/file";
            write_text(dir / "secrets/file", "root only\n", 0600);
        } else {
            make_link(secret, link, c.link_owner);
        }
        // The file that following the link would replace, whichever way the case reaches it.
        const std::string replaced = c.through_folder_link ? dir / "secrets/file" : secret;

        const std::string error = write_output(given, "written\n");

        if (c.followed) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_file(replaced), "written\n");
        } else {
            // The message names the path as given and then the link that stopped it. These differ
            // when the link is a folder on the way: the path ends in "/link/file", the link in
            // "/link".
            EXPECT_EQ(error, "cannot write " + given + ": " + link +
                                 " is a symbolic link that another user owns in a sticky folder that all may write: not followed");
            EXPECT_EQ(read_file(replaced), "root only\n");
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(names_in(dir / c.folder), std::vector<std::string>{"link"}) << "nothing left beside it";
        EXPECT_EQ(names_in(dir / "secrets").size(), c.through_folder_link ? 1u : 0u) << "nothing left beside the file";
        // remove takes away the link and not its target. Several cases use "shared" with the same
        // link name, so symlink would fail in the next one if this stayed. Removing "secrets/file"
        // does nothing when the case made none, and keeps the expected count at 0 for later cases.
        fs::remove(link);
        fs::remove(dir / "secrets/file");
    }
}

// A FIFO there is another user's too, who would read what is written.
TEST_F(link_places, another_users_fifo_in_a_shared_folder_is_not_written_to_but_one_elsewhere_is) {
    for (const char* folder : {"shared", "open"}) {
        SCOPED_TRACE(folder);
        const std::string fifo = dir / (std::string(folder) + "/run.gif");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(fifo.c_str(), other_user, static_cast<gid_t>(-1)), 0);
        // Opening for reading with O_NONBLOCK returns at once even without a writer, and from then
        // on a writer finds a reader and does not block. The descriptor stays open across the
        // write, so the bytes wait in the FIFO until they are read below.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so that a writer need not wait
        ASSERT_GE(reader, 0) << std::strerror(errno);
        const std::string error = write_output(fifo, "written\n");
        char got[16] = {};
        const ssize_t read_bytes = ::read(reader, got, sizeof got);
        ::close(reader);
        if (std::string(folder) == "shared") {
            EXPECT_EQ(error, "cannot write " + fifo +
                                 ": it is a FIFO that another user owns in a sticky folder that all may write: not written to");
            // Nothing was written, so read gives 0 with no writer left, or -1 if it fails.
            EXPECT_LE(read_bytes, 0);
        } else {
            EXPECT_EQ(error, "");
            // max turns a failed read's -1 into 0, as the cast would otherwise make it a huge
            // length.
            EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(read_bytes, 0))), "written\n");
        }
        fs::remove(fifo);
    }
}

TEST_F(link_places, ifsdrift_refuses_another_users_link_in_a_shared_folder_for_its_replay_file_and_print_screen) {
    const std::string file_link = dir / "shared/run.replay";
    make_link(secret, file_link, other_user);
    const std::string folder_link = dir / "shared/shots";
    make_link(dir / "secrets", folder_link, other_user);
    const std::string refused = " is a symbolic link that another user owns in a sticky folder that all may write: not followed";
    ifsdrift::host::host_options record;
    record.record = file_link;
    ifsdrift::host::host_options capture;
    capture.capture_directory = folder_link;
    struct option_case {
        const char* name;
        ifsdrift::host::host_options options;
        std::string error;
        int exit_status;
    };
    // The link is the last part of each path here, so the message holds the same path twice: once
    // as given, once as the link refused. The exit status tells a failed output (1) from a usage
    // error (2).
    const option_case cases[] = {
        {"--record", record, "cannot write " + file_link + ": " + file_link + refused, 1},
        // Refused at start, as a usage error, not at the first press.
        {"--capture-dir", capture, "--capture-dir: '" + folder_link + "': " + folder_link + refused, 2},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ifsdrift::host::prepared_run prepared = ifsdrift::host::prepare_run(c.options, 0, "ifsdrift");
        EXPECT_EQ(prepared.error, c.error);
        EXPECT_EQ(prepared.exit_status, c.exit_status);
        EXPECT_EQ(read_file(secret), "root only\n");
        EXPECT_TRUE(names_in(dir / "secrets").empty());
    }
}

TEST_F(link_places, the_renderer_refuses_another_users_link_in_a_shared_folder_and_leaves_the_target) {
    const std::string file_link = dir / "shared/run.png";
    make_link(secret, file_link, other_user);
    const std::string folder_link = dir / "shared/frames";
    make_link(dir / "secrets", folder_link, other_user);
    // Ends in a newline, unlike the text in the test above, because it is compared with all that
    // the program prints to its error stream.
    const std::string refused = " is a symbolic link that another user owns in a sticky folder that all may write: not followed\n";
    struct output_case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const output_case cases[] = {
        {{"--frame-png", file_link, "--at", "1"}, "cannot write " + file_link + ": " + file_link + refused},
        // --png's folder, made and written as Print Screen's is.
        {{"--png", folder_link}, "cannot write frames to " + folder_link + ": " + folder_link + refused},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> arguments = {"--seed", "1", "--frames", "2"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const render_test::process_result run = run_render(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ifsdrift-render: " + c.message);
        EXPECT_TRUE(read_file(secret) == "root only\n") << "the file the link names is left as it was";
        EXPECT_TRUE(names_in(dir / "secrets").empty()) << "nothing made in the folder the link names";
        // The two links made above and nothing else, so no temporary file stays beside them.
        EXPECT_EQ(names_in(dir / "shared").size(), 2u);
    }
}

// Names walked one by one lead where the kernel's own lookup leads.
TEST(output_paths, lead_where_the_kernel_would_lead) {
    // Relative targets start from the folder that holds the link: "a/to-b" leads to "a/b". "chain"
    // leads to "a/to-chained", whose "../a/b/chained.gif" is taken from "a" and ends at
    // "a/b/chained.gif".
    scratch_directory dir;
    fs::create_directories(dir / "a/b");
    fs::create_symlink("b", dir / "a/to-b");
    fs::create_symlink("../a/b/chained.gif", dir / "a/to-chained");
    fs::create_symlink(dir / "a/to-chained", dir / "chain");
    fs::create_symlink("loop", dir / "loop");
    fs::create_symlink("a", dir / "to-a");
    struct path_case {
        const char* name;
        std::string given;
        std::string written;  // where the file is then, or empty
        std::string error;
    };
    // The order matters: "a file as a folder" needs the "doubled.gif" that the first case writes,
    // or it would fail with a different error.
    const path_case cases[] = {
        {"names with slashes doubled", dir / "a//b///doubled.gif", dir / "a/b/doubled.gif", ""},
        {"dot and dot-dot", dir / "a/./b/../dots.gif", dir / "a/dots.gif", ""},
        {"a folder link, then dot-dot from its target", dir / "a/to-b/../from-b.gif", dir / "a/from-b.gif", ""},
        {"a chain of links, absolute then relative", dir / "chain", dir / "a/b/chained.gif", ""},
        {"a link to a folder as the file", dir / "to-a", "", "cannot write " + dir / "to-a" + ": Is a directory"},
        {"a link to itself", dir / "loop", "", "cannot write " + dir / "loop" + ": Too many levels of symbolic links"},
        {"a file as a folder", dir / "a/b/doubled.gif/x.gif", "", "cannot write " + dir / "a/b/doubled.gif/x.gif" + ": Not a directory"},
        {"a missing folder", dir / "missing/x.gif", "", "cannot write " + dir / "missing/x.gif" + ": No such file or directory"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name serves as the file's text, so reading it back shows that this case wrote
        // the file and not an earlier one.
        EXPECT_EQ(write_output(c.given, c.name), c.error);
        if (!c.written.empty()) {
            EXPECT_EQ(read_file(c.written), c.name);
        }
    }
    EXPECT_EQ(ifsdrift::formats::make_parent_directories("/run.gif"), "") << "the root is a folder";
    // The new folders must appear under "a", where the link "to-a" leads.
    EXPECT_EQ(ifsdrift::formats::make_parent_directories(dir / "to-a/new/deeper/run.gif"), "");
    EXPECT_TRUE(fs::is_directory(dir / "a/new/deeper"));
}

// The swap an attacker would make between the lookup and the writing,
// made by the test at that very point.
struct swap {
    std::string link;
    std::string new_target;
};
// The hook takes no arguments, so the paths reach it through this variable.
swap planned_swap;

// Removes the link itself and makes another of the same name. Running it again gives the same
// result.
void swap_the_link() {
    fs::remove(planned_swap.link);
    fs::create_directory_symlink(planned_swap.new_target, planned_swap.link);
}

class swapped_link : public testing::Test {
protected:
    // Runs after a failed assertion too, so the hook never reaches into later tests.
    void TearDown() override { ifsdrift::formats::set_after_resolving_hook(nullptr); }
    void swap_after_resolving(const std::string& link, const std::string& new_target) {
        // The paths are set before the hook is installed, since the hook reads them when it runs.
        planned_swap = {link, new_target};
        ifsdrift::formats::set_after_resolving_hook(swap_the_link);
    }
    scratch_directory dir;
};

TEST_F(swapped_link, a_folder_link_swapped_after_the_lookup_moves_the_file_nowhere_else) {
    fs::create_directory(dir / "meant");
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "meant", dir / "folder");
    swap_after_resolving(dir / "folder", dir / "elsewhere");

    EXPECT_EQ(write_output(dir / "folder/run.gif", "written\n"), "");

    EXPECT_EQ(read_file(dir / "meant/run.gif"), "written\n");
    EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}

// The two files differ in mode, 0600 against 0666, and under root in owner too, so the finished
// replay file shows which of them its mode and owner were taken from.
TEST_F(swapped_link, a_replay_file_keeps_the_mode_and_owner_of_the_file_it_replaces_not_of_one_swapped_in) {
    // A folder only its owner may enter, with a file in it that the replay
    // file replaces; beside it a folder with a file all may write, which an
    // attacker points the link at once it has been looked up.
    fs::create_directory(dir / "private");
    ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
    write_text(dir / "private/run.replay", "old\n", 0600);
    fs::create_directory(dir / "attacker");
    write_text(dir / "attacker/run.replay", "attacker's\n", 0666);
    // Only root may give a file away. For other users this is their own id, so the chown succeeds
    // without changing the owner and the mode alone tells the files apart.
    const uid_t attacker = ::geteuid() == 0 ? other_user : ::geteuid();
    ASSERT_EQ(::chown((dir / "attacker/run.replay").c_str(), attacker, static_cast<gid_t>(-1)), 0);
    write_text(dir / "attacker/run.replay", "attacker's\n", 0666);
    fs::create_directory_symlink(dir / "private", dir / "via");
    swap_after_resolving(dir / "via", dir / "attacker");

    ifsdrift::host::host_options options;
    options.seed = 1;
    options.record = dir / "via/run.replay";
    ifsdrift::host::prepared_run prepared = ifsdrift::host::prepare_run(options, 0, "ifsdrift");
    ASSERT_EQ(prepared.error, "");
    ASSERT_EQ(prepared.plan.replay_file->finish(true, 1), "");

    struct stat written {};
    ASSERT_EQ(::stat((dir / "private/run.replay").c_str(), &written), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    EXPECT_EQ(written.st_uid, ::geteuid());
    EXPECT_NE(read_file(dir / "private/run.replay"), "old\n");
    EXPECT_EQ(read_file(dir / "attacker/run.replay"), "attacker's\n");
    EXPECT_EQ(names_in(dir / "private"), std::vector<std::string>{"run.replay"});
}

}  // namespace
