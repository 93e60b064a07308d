// What ifsdrift-render leaves behind when it cannot finish: nothing partial
// under a final name, a message saying what failed, and its exit status.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/formats/output_file.hpp"
#include "render_process.hpp"

namespace {

using render_test::process_result;
using render_test::run_render;
using render_test::scratch_directory;
namespace fs = std::filesystem;

// Names in dir that are not complete PNG frames: temporary files left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error code covers opening dir: a folder that does not exist gives an empty list instead
    // of an exception. Links to folders are not descended into.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename();
        // A frame is known by its name alone: "frame-" (6), six characters and ".png" (4) make 16.
        // The contents are not read, and folders are passed over, so a stray empty folder needs a
        // check of its own.
        if (entry.is_directory() || (name.rfind("frame-", 0) == 0 && name.size() == 16 && name.ends_with(".png"))) continue;
        names.push_back(name);
    }
    return names;
}

TEST(render_output, unwritable_places_fail_before_the_run_and_leave_nothing) {
    scratch_directory dir;
    // Plays two parts: a parent that cannot hold files, which gives "Not a directory", and a --png
    // target that is itself a file.
    const std::string regular = dir / "regular";
    { std::ofstream(regular) << "not a directory"; }
    fs::create_directory(dir / "a-directory");
    // Making a device node normally takes extra rights; without them the test stops here and
    // prints the system's reason.
    ASSERT_EQ(::mknod((dir / "block").c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0) << std::strerror(errno);
    struct failure_case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The / of scratch_directory binds tighter than +, so each path is joined first and the
    // message text is added to the result. The messages are compared whole, so any change of
    // wording shows up here.
    const failure_case cases[] = {
        {{"--gif", regular + "/run.gif"}, "cannot write " + regular + "/run.gif: Not a directory"},
        {{"--gif", dir / "a-directory"}, "cannot write " + dir / "a-directory" + ": Is a directory"},
        {{"--frame-png", dir / "a-directory", "--at", "2"}, "cannot write " + dir / "a-directory" + ": Is a directory"},
        {{"--gif", dir / "block"}, "cannot write " + dir / "block" + ": it is a block device, not a plain file"},
        {{"--png", regular}, "cannot write frames to " + regular + ": it is a file, not a directory"},
        {{"--png", regular + "/frames"}, "cannot write frames to " + regular + "/frames: Not a directory"},
        // A name of 100,000 bytes in the message: its first 256, and its length.
        {{"--gif", dir / std::string(100'000, 'n')},
         "cannot write " + (dir / std::string(100'000, 'n')).substr(0, 256) + "... (" +
             std::to_string((dir / std::string(100'000, 'n')).size()) + " bytes): File name too long"},
    };
    for (const failure_case& c : cases) {
        std::vector<std::string> arguments = {"--seed", "1", "--frames", "5"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const process_result run = run_render(arguments);
        // Each case must have at least two arguments, since arguments[1] is read for the failure
        // text. It is cut to 300 bytes because one case carries a name of 100,000.
        EXPECT_EQ(run.status, 1) << c.arguments.front() << " " << c.arguments[1].substr(0, 300);
        EXPECT_EQ(run.err, "ifsdrift-render: " + c.message + "\n");
        // Read after every run, so that a run which truncated or replaced the file is caught at
        // the case that did it.
        EXPECT_EQ(render_test::read_file(regular), "not a directory");
    }
    // Only the two nodes made above may remain. "a-directory" is missing from the list because
    // leftovers() skips folders, hence the separate check that it is still empty.
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>({"block", "regular"}));
    EXPECT_TRUE(fs::is_empty(dir / "a-directory"));
    // symlink_status looks at the name itself, so a link put in the device's place would not pass
    // for it.
    EXPECT_TRUE(fs::is_block_file(fs::symlink_status(dir / "block")));
}

// What a GIF or a PNG decodes to: frames and size, or nothing.
struct decoded {
    // Zeros stand for "did not decode". Since the tests expect 640 by 480, a broken file fails the
    // comparison without an error path of its own.
    int frames = 0;
    int width = 0;
    int height = 0;
};

decoded decode(const std::string& bytes, bool gif) {
    // The bytes go through a file because both libraries are asked to read by file name. The
    // folder is separate from the caller's, so this copy cannot turn up in a check for leftovers.
    scratch_directory dir;
    const std::string path = dir / "decoded";
    { std::ofstream(path, std::ios::binary) << bytes; }
    decoded result;
    if (gif) {
        int error = 0;
        GifFileType* file = DGifOpenFileName(path.c_str(), &error);
        if (file == nullptr) return result;
        // DGifSlurp reads every image up to the end of the file, so a GIF that is cut short leaves
        // the zeros in place. The file is closed in either case.
        if (DGifSlurp(file) == GIF_OK) result = {file->ImageCount, file->SWidth, file->SHeight};
        DGifCloseFile(file, &error);
        return result;
    }
    png_image image{};
    // libpng's simplified interface refuses an image whose version is not set, and wants the rest
    // of the structure zeroed beforehand.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
    // The format must be chosen between the two read calls: PNG_IMAGE_SIZE depends on it. As RGB,
    // 640 by 480 takes 640 * 480 * 3 = 921,600 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // The size is known from the header already, but it is reported only once all the pixels have
    // been read, so a PNG cut off midway does not count as a picture.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        result = {1, static_cast<int>(image.width), static_cast<int>(image.height)};
    }
    png_image_free(&image);
    return result;
}

// Reads a FIFO on a thread of its own, as another program would.
class fifo_reader {
public:
    // Opening a FIFO to read blocks until a writer opens it, which is why this happens on the new
    // thread. The path is captured by copy, as the thread may outlive the argument; the captured
    // this means that the object must stay where it was built.
    explicit fifo_reader(const std::string& path)
        : thread_([this, path] {
              std::ifstream in(path, std::ios::binary);
              bytes_.assign(std::istreambuf_iterator<char>(in), {});
          }) {}
    std::string take() {
        // The join makes bytes_ complete and safe to read from this thread; it returns once the
        // writer has closed the FIFO. Call take() exactly once: a second join throws, and
        // destroying a thread that was not joined ends the program.
        thread_.join();
        return bytes_;
    }

private:
    // Must stay declared before thread_: members are built in this order, and the thread assigns
    // to bytes_ as soon as it starts.
    std::string bytes_;
    std::thread thread_;
};

// Every kind of name that --gif FILE and --frame-png FILE can be given: the
// output arrives where it should, and the name is the same kind of node
// afterwards (a device or a FIFO is never replaced, a link stays a link).
TEST(render_output, every_kind_of_output_path) {
    enum class kind { plain, existing_file, missing_folder, link_to_file, dangling_link, link_chain, fifo, null_device,
                      full_device, standard_output, longest_name };
    struct path_case {
        const char* name;
        kind what;
    };
    const path_case cases[] = {
        {"a new file", kind::plain},
        {"a file that is replaced", kind::existing_file},
        {"in folders still missing", kind::missing_folder},
        {"a symbolic link to a file", kind::link_to_file},
        {"a dangling symbolic link", kind::dangling_link},
        {"a link to a link to a file in another folder", kind::link_chain},
        {"a FIFO with a reader", kind::fifo},
        {"a character device (null)", kind::null_device},
        {"a character device that is full", kind::full_device},
        {"standard output", kind::standard_output},
        {"a name of 255 bytes", kind::longest_name},
    };
    // Both outputs go through all eleven kinds, each in a fresh folder, so that nothing from one
    // case can help or hinder the next.
    for (const bool gif : {true, false}) {
        for (const path_case& c : cases) {
            SCOPED_TRACE(std::string(gif ? "--gif " : "--frame-png ") + c.name);
            scratch_directory dir;
            // The name handed to the program. It differs from where the bytes are looked for when
            // a link stands in between.
            std::string given = dir / "out";
            std::string lands = given;  // where the file's bytes end up
            switch (c.what) {
                case kind::plain: break;
                case kind::existing_file: std::ofstream(given) << "old"; break;
                case kind::missing_folder: given = lands = dir / "a/b/out"; break;
                // The old content makes a difference: if the link were replaced by a new file, the
                // target would still hold "old" and fail to decode.
                case kind::link_to_file:
                    std::ofstream(dir / "target") << "old";
                    fs::create_symlink("target", given);
                    lands = dir / "target";
                    break;
                // The target does not exist yet, so the run has to create it through the link.
                case kind::dangling_link:
                    fs::create_symlink("target", given);
                    lands = dir / "target";
                    break;
                // A relative link is resolved from the folder it stands in: out leads to
                // elsewhere/middle, whose "../end" is taken from elsewhere and so names end in the
                // scratch folder.
                case kind::link_chain:
                    fs::create_directory(dir / "elsewhere");
                    fs::create_symlink("elsewhere/middle", given);
                    fs::create_symlink("../end", dir / "elsewhere/middle");
                    lands = dir / "end";
                    break;
                case kind::fifo: ASSERT_EQ(::mkfifo(given.c_str(), 0600), 0); break;
                // The nodes are made in the scratch folder, so a run that wrongly replaced one
                // would not touch those in /dev. A failed ASSERT leaves the whole test, not just
                // this case.
                case kind::null_device: ASSERT_EQ(::mknod(given.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0); break;
                case kind::full_device: ASSERT_EQ(::mknod(given.c_str(), S_IFCHR | 0600, ::makedev(1, 7)), 0); break;
                // Here lands keeps its first value but is not read: the bytes come from the
                // captured output instead.
                case kind::standard_output: given = "-"; break;
                // 251 letters and ".gif" make 255 bytes, the longest name that common Linux file
                // systems take. A temporary name formed by simply adding to it would be too long.
                case kind::longest_name: given = lands = dir / (std::string(251, 'n') + ".gif"); break;
            }
            std::optional<fifo_reader> reader;
            // Has to start before run_render, which returns only when the program has ended: with
            // no reader the program would wait at the FIFO for good.
            if (c.what == kind::fifo) reader.emplace(given);
            // No --at is given: for --frame-png, --frames 4 alone settles which frame is written.
            std::vector<std::string> arguments = {"--seed", "6", "--frames", "4", gif ? "--gif" : "--frame-png", given};
            const process_result run = run_render(arguments);
            const bool device = c.what == kind::null_device || c.what == kind::full_device;
            // Taking the FIFO's bytes also joins its reader, so this must happen in every FIFO
            // case, whatever the exit status was.
            const std::string bytes = c.what == kind::fifo              ? reader->take()
                                      : c.what == kind::standard_output ? run.out
                                      : device                          ? std::string()
                                                                        : render_test::read_file(lands);
            // The full device accepts being opened and refuses the write, so this case shows that
            // a late write error reaches both the message and the exit status.
            if (c.what == kind::full_device) {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "ifsdrift-render: cannot write " + given + ": No space left on device\n");
            } else {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
            }
            // The devices keep nothing that could be decoded; for them the exit status and the
            // node itself are the whole check.
            if (!device) {
                const decoded picture = decode(bytes, gif);
                // Four frames shown give four images in the GIF, while the still is a single
                // picture.
                EXPECT_EQ(picture.frames, gif ? 4 : 1);
                EXPECT_EQ(picture.width, 640);
                EXPECT_EQ(picture.height, 480);
            }
            if (c.what != kind::standard_output) {
                struct stat node {};
                // lstat and not stat: with stat a link would report its target's type, and a link
                // replaced by a plain file would go unnoticed.
                ASSERT_EQ(::lstat(given.c_str(), &node), 0);
                const bool link = c.what == kind::link_to_file || c.what == kind::dangling_link || c.what == kind::link_chain;
                EXPECT_EQ(S_ISLNK(node.st_mode), link);
                EXPECT_EQ(S_ISFIFO(node.st_mode), c.what == kind::fifo);
                EXPECT_EQ(S_ISCHR(node.st_mode), device);
                if (device) {
                    // The type alone would not tell one character device from another, so the
                    // device numbers are compared as well.
                    EXPECT_EQ(node.st_rdev, ::makedev(1, c.what == kind::null_device ? 3 : 7));
                } else if (!link && c.what != kind::fifo) {
                    EXPECT_TRUE(S_ISREG(node.st_mode));
                }
            }
            // Other names are expected here, such as the output and the link targets, so only the
            // mark of a temporary name is looked for.
            for (const std::string& name : leftovers(dir.path())) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
        }
    }
}

// A FIFO that nobody reads: the run waits for a reader, and a stop signal
// still ends it as a stop, leaving the FIFO as it was.
TEST(render_output, a_stop_while_a_fifo_waits_for_its_reader) {
    scratch_directory dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir / "out", err = dir / "err";
    const pid_t pid = render_test::start_render({"--seed", "1", "--frames", "3", "--gif", fifo}, out, err);
    ASSERT_GT(pid, 0);
    // Gives the program time to start and reach the FIFO, so that the signal finds it waiting
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    const process_result run = render_test::wait_render(pid, out, err, 20);
    // 143 is 128 + 15, the shell's way of showing a death by SIGTERM; killed_by checks that the
    // process really ended by the signal and did not merely exit with that number.
    EXPECT_EQ(run.status, 143);
    EXPECT_EQ(run.killed_by, SIGTERM);
    EXPECT_EQ(run.err, "ifsdrift-render: stopped by SIGTERM\n");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// Frame names in --png DIR are the renderer's own: one that stands there as
// anything but a plain file is refused and left alone, never followed (a
// link in a shared folder must not make the run write elsewhere) nor
// replaced. DIR itself may be a link to a folder.
TEST(render_output, frame_names_that_are_not_plain_files_are_refused) {
    enum class kind { link, fifo, device };
    for (const kind what : {kind::link, kind::fifo, kind::device}) {
        SCOPED_TRACE(static_cast<int>(what));
        scratch_directory dir;
        fs::create_directory(dir / "real");
        // The run is given the link, the obstacle stands in the real folder. This shows that a
        // link is accepted for the folder itself even though it is refused for a frame.
        fs::create_directory_symlink("real", dir / "frames");
        // The second of three frames is blocked, not the first, so there is an earlier frame that
        // the failed run must not leave behind.
        const std::string second = dir / "real/frame-000002.png";
        const std::string elsewhere = dir / "elsewhere";
        { std::ofstream(elsewhere) << "keep"; }
        // Only the link case points at elsewhere; the file is made in all three, so the check of
        // its content below holds for each.
        const int made = what == kind::link   ? ::symlink(elsewhere.c_str(), second.c_str())
                         : what == kind::fifo ? ::mkfifo(second.c_str(), 0600)
                                              : ::mknod(second.c_str(), S_IFCHR | 0600, ::makedev(1, 3));
        ASSERT_EQ(made, 0) << std::strerror(errno);
        const process_result run = run_render({"--seed", "1", "--frames", "3", "--jobs", "1", "--png", dir / "frames"});
        EXPECT_EQ(run.status, 1);
        const char* shown = what == kind::link ? "a symbolic link" : what == kind::fifo ? "a FIFO" : "a character device";
        // The message must name the path by way of "frames", as it was given, and not the real
        // folder behind the link. It is searched for, not compared whole, so other text around it
        // is allowed.
        EXPECT_NE(run.err.find(dir / "frames/frame-000002.png" + ": it is " + shown + ", not a plain file"), std::string::npos)
            << run.err;
        EXPECT_EQ(render_test::read_file(elsewhere), "keep");
        const fs::file_status status = fs::symlink_status(second);
        // Exactly one of these three is expected to be true, so a node replaced by another kind
        // fails at least one of them.
        EXPECT_EQ(fs::is_symlink(status), what == kind::link);
        EXPECT_EQ(fs::is_fifo(status), what == kind::fifo);
        EXPECT_EQ(fs::is_character_file(status), what == kind::device);
        EXPECT_FALSE(fs::exists(dir / "real/frame-000001.png")) << "a failed run leaves no frame";
        EXPECT_TRUE(fs::is_symlink(dir / "frames"));
        for (const std::string& name : leftovers(dir.path())) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    }
}

// The temporary name fits wherever the final name does, and never cuts a
// character in two.
TEST(render_output, temporary_names_fit_beside_their_final_names) {
    using ifsdrift::formats::temporary_name;
    struct name_case {
        std::string final_name;
        long name_max;
    };
    // The leading dot and ".part-XXXXXX" add 13 bytes. "run.gif" grows to 20 and fits; a name of
    // 255 bytes under a limit of 255 can keep at most 242 of its own.
    const name_case cases[] = {
        {"run.gif", 255}, {std::string(255, 'x'), 255}, {std::string(250, 'x'), 255}, {std::string(143, 'x'), 143},
        {std::string(240, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9", 250},  // é as two bytes, at the cut
    };
    for (const name_case& c : cases) {
        const std::string name = temporary_name(c.final_name, c.name_max);
        EXPECT_LE(static_cast<long>(name.size()), c.name_max) << name;
        EXPECT_EQ(name.front(), '.');
        // The six X's have to come last: that is the form of template mkstemp fills in.
        EXPECT_TRUE(name.ends_with(".part-XXXXXX")) << name;
        // Takes off the dot in front and the 12 bytes of ".part-XXXXXX" behind:
        // ".run.gif.part-XXXXXX" has 20 bytes, and the 7 from the second on are "run.gif".
        const std::string kept = name.substr(1, name.size() - 13);
        EXPECT_EQ(c.final_name.rfind(kept, 0), 0u) << "a prefix of the final name";
        if (kept.size() < c.final_name.size()) {
            // In UTF-8 every byte after the first of a character has the form 10xxxxxx. If the
            // first byte dropped is one of those, the cut went through a character: 0xA9 & 0xC0 is
            // 0x80, whereas 0xC3 & 0xC0 is 0xC0.
            EXPECT_NE(static_cast<unsigned char>(c.final_name[kept.size()]) & 0xC0, 0x80) << "half a character";
        }
    }
    EXPECT_EQ(temporary_name("run.gif", 255), ".run.gif.part-XXXXXX");
}

// A disk that fills up: a small tmpfs, which needs the right to mount. The
// write fails while encoding threads still hold frames: one thread, a few,
// and more than frames can keep busy.
TEST(render_output, a_full_disk_leaves_no_partial_file) {
    for (const char* jobs : {"1", "4", "15"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        scratch_directory dir;
        const std::string disk = dir / "disk";
        fs::create_directory(disk);
        // Without the right to mount, the whole test is skipped, not failed; the file size limit
        // further down covers a failing write in that case.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        const process_result gif = run_render({"--seed", "7", "--frames", "400", "--jobs", jobs, "--gif", disk + "/run.gif"});
        const process_result png = run_render({"--seed", "7", "--frames", "400", "--jobs", jobs, "--png", disk + "/frames"});
        // Looked up before the unmount, since a tmpfs loses its files with it. The checks come
        // after, so that the mount is gone whatever they find.
        const std::vector<std::string> left = leftovers(disk);
        const bool frames_folder_left = fs::exists(disk + "/frames");
        ::umount(disk.c_str());

        EXPECT_EQ(gif.status, 1);
        EXPECT_NE(gif.err.find("cannot write " + disk + "/run.gif: No space left on device"), std::string::npos) << gif.err;
        EXPECT_EQ(png.status, 1);
        // Unlike for the GIF, no file name is asked for: it is enough that the reason is given.
        EXPECT_NE(png.err.find("No space left on device"), std::string::npos) << png.err;
        EXPECT_TRUE(left.empty()) << left.front();  // no GIF at all, no partial PNG
        EXPECT_FALSE(frames_folder_left) << "a failed run leaves no frame, nor the folder it made for them";
    }
}

// The same without the right to mount: a limit on file sizes makes writes
// past 64 KiB fail (with SIGXFSZ ignored, as a plain write error).
void limit_file_size() {
    ::signal(SIGXFSZ, SIG_IGN);
    // The soft and the hard limit are both 65,536 bytes. Limits and ignored signals survive exec,
    // so they hold for a program started afterwards. Left at its default, SIGXFSZ would kill the
    // writer before it could report anything.
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(render_output, a_write_that_fails_midway_leaves_no_partial_gif) {
    scratch_directory dir;
    // The 400 frames have to make a GIF of more than 64 KiB, or the limit would not be met and the
    // run would succeed.
    const process_result run = run_render({"--seed", "7", "--frames", "400", "--gif", dir / "run.gif"}, limit_file_size);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write " + dir / "run.gif" + ": File too large"), std::string::npos) << run.err;
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir / "run.gif"));
}

TEST(render_output, sigint_stops_the_run_with_130_and_no_gif) {
    scratch_directory dir;
    // Both files lie in the folder that is checked for leftovers at the end, so that check also
    // relies on them being gone after wait_render.
    const std::string out = dir / "out", err = dir / "err";
    // Frames enough that the run goes on until the signal.
    const pid_t pid = render_test::start_render(
        {"--seed", "7", "--frames", "1000000000", "--gif", dir / "run.gif", "--png", dir / "frames"}, out, err);
    ASSERT_GT(pid, 0);
    // Until frames are being written, so that the signal comes mid-run.
    for (int i = 0; i < 500 && !(fs::exists(dir / "frames") && !fs::is_empty(dir / "frames")); ++i) {
        // Up to 500 waits of 10 ms, about five seconds in all; after that the signal is sent
        // whether or not a frame has appeared.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGINT);
    const process_result run = render_test::wait_render(pid, out, err, 20);
    // 128 + 2, the shell's number for a death by SIGINT.
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.killed_by, SIGINT) << "ends by the signal once the files are removed";
    EXPECT_NE(run.err.find("stopped by SIGINT"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "run.gif"));
    // Whole frames pass leftovers() by their names, so this speaks of temporary files and not of
    // the frames already finished.
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A trace reader that stops reading: the run ends by SIGPIPE, as any
// filter's, and takes its temporary GIF with it first.
TEST(render_output, a_closed_trace_pipe_leaves_no_partial_gif) {
    scratch_directory dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string gif = dir / "run.gif";
    const pid_t pid = ::fork();
    // The child closes its own copy of the reading end first: SIGPIPE comes only when no process
    // holds that end any more, and the writer itself would count.
    if (pid == 0) {
        ::close(ends[0]);
        ::dup2(ends[1], 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        std::string program = IFSDRIFT_RENDER;
        std::vector<std::string> words = {program, "--seed", "3", "--frames", "1000000000", "--trace", "--gif", gif};
        std::vector<char*> argv;
        // execv wants writable, null-terminated pointers. They point into words, which must not
        // change from here on.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    char line[64];
    // The parent has closed its writing end, so if the program fails to start, this read returns 0
    // and the test fails instead of waiting forever.
    ASSERT_GT(::read(ends[0], line, sizeof line), 0);  // it is running
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WTERMSIG means something only after WIFSIGNALED, hence the order. An exit with an error code
    // would not do: the signal itself must end the process.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << render_test::status_of(status);
    EXPECT_FALSE(fs::exists(gif));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// Every usage error is the problem on one line and where help is, exit 2.
TEST(render_output, usage_errors_are_one_line_and_where_help_is) {
    // One more than 9223372036854775807, the largest signed 64-bit number, which --frames still
    // accepts.
    const std::string past = "9223372036854775808";
    struct usage_case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Clashing outputs are told by where they lead, not by spelling: "a/../same.gif" and
    // "same.gif" count as one file. A frame's name clashes when the run would reach it, as
    // frame-000002.png does with --frames 3.
    const usage_case cases[] = {
        {{"--gif"}, "option '--gif' needs a value"},
        {{"--gif="}, "--gif: the file name is empty"},
        {{"--frame-png="}, "--frame-png: the file name is empty"},
        {{"--png="}, "--png: the folder name is empty"},
        {{"--fps", "0"}, "--fps: '0' is not a whole number from 1 to 1000"},
        {{"--fps", "1001"}, "--fps: '1001' is not a whole number from 1 to 1000"},
        {{"--fps", "fast"}, "--fps: 'fast' is not a whole number from 1 to 1000"},
        {{"--fps", "+5"}, "--fps: '+5' is not a whole number from 1 to 1000"},
        {{"--every", "0"}, "--every: '0' is not a whole number, 1 or more"},
        {{"--every", "2x"}, "--every: '2x' is not a whole number, 1 or more"},
        {{"--skip", "-1"}, "--skip: '-1' is not a whole number, 0 or more"},
        {{"--skip", "10", "--frames", "10", "--png", "x"}, "--skip: 10 leaves none of the 10 frames of --frames to record"},
        {{"--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 256"},
        {{"--jobs", "99999999999999999999"}, "--jobs: '99999999999999999999' is not a whole number from 1 to 256"},
        {{"--seed", "-99999999999999999999"}, "--seed: '-99999999999999999999' is not a whole number from 0 to 65535"},
        {{"--frames", past}, "--frames: '" + past + "' is not a whole number, 1 or more"},
        {{"--every", past}, "--every: '" + past + "' is not a whole number, 1 or more"},
        {{"--skip", past}, "--skip: '" + past + "' is not a whole number, 0 or more"},
        {{"--at", past}, "--at: '" + past + "' is not a whole number, 1 or more"},
        {{"--scale", "0"}, "--scale: '0' is not a whole number from 1 to 16"},
        {{"--scale", "17", "--gif", "x.gif"}, "--scale: '17' is not a whole number from 1 to 16"},
        {{"--quiet=yes"}, "option '--quiet' takes no value"},
        {{"--version=1"}, "option '--version' takes no value"},
        {{"-"}, "unknown option '-'"},
        {{}, "nothing would be recorded: give --trace, --png DIR, --gif FILE or --frame-png FILE (or --frames N for a timing run)"},
        {{"--seed", "3", "--keys", "5:x"}, "nothing would be recorded: give --trace, --png DIR, --gif FILE or --frame-png FILE (or --frames N for a timing run)"},
        // Options that cannot be given together: the message names both.
        {{"--skip", "-0"}, "--skip: '-0' is not a whole number, 0 or more"},
        {{"--gif", "-", "--trace", "--frames", "3"}, "--trace and --gif - cannot be given together: both write to standard output"},
        {{"--gif", "-", "--frame-png", "-", "--at", "3"}, "--gif - and --frame-png - cannot be given together: both write to standard output"},
        {{"--frame-png", "-", "--trace", "--at", "3"}, "--trace and --frame-png - cannot be given together: both write to standard output"},
        {{"--gif", "same.png", "--frame-png", "./same.png", "--at", "3"},
         "--gif same.png and --frame-png ./same.png cannot be given together: both write the same file"},
        {{"--gif", "a/../same.gif", "--frame-png", "same.gif", "--at", "3"},
         "--gif a/../same.gif and --frame-png same.gif cannot be given together: both write the same file"},
        {{"--png", "d", "--gif", "./d/frame-000002.png", "--frames", "3"},
         "--png d and --gif ./d/frame-000002.png cannot be given together: a frame would take its name"},
        {{"--png", "d/", "--frame-png", "d/frame-000003.png", "--at", "3"},
         "--png d/ and --frame-png d/frame-000003.png cannot be given together: a frame would take its name"},
        // A recording with no end: nothing but a key that quits, or --frames, ends it.
        {{"--seed", "5", "--gif", "-"}, "--gif: the run would never end: add --frames N, or a key in --keys that quits the program"},
        {{"--seed", "5", "--gif", "x.gif", "--trace"}, "--gif: the run would never end: add --frames N, or a key in --keys that quits the program"},
        {{"--seed", "5", "--png", "x", "--keys", "3:1,9:n,12:e,20:Q"},
         "--png: the run would never end: add --frames N, or a key in --keys that quits the program"},
        // Sixteen keys in one frame: the last finds the type-ahead buffer full and is lost.
        {{"--png", "x", "--keys", "1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:1,1:x"},
         "--png: the run would never end: add --frames N, or a key in --keys that quits the program"},
        {{"--png", "-", "--frames", "3"}, "--png: a folder of frames cannot go to standard output (write ./- for a folder named '-')"},
        {{"--at", "3", "--trace"}, "--at: there is no --frame-png to write that frame"},
        {{"--frame-png", "x.png"}, "--frame-png: say which frame with --at N or --frames N"},
        {{"--frame-png", "x.png", "--at", "11", "--frames", "10"}, "--at: 11 is after the last frame of --frames (10)"},
    };
    for (const usage_case& c : cases) {
        const process_result run = run_render(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        // Compared whole, so a second complaint or a progress line on standard error would fail as
        // well.
        EXPECT_EQ(run.err, "ifsdrift-render: " + c.message + "\nTry 'ifsdrift-render --help'.\n");
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(render_output, version_needs_no_output) {
    // Accepted alone, although a run with no output option is otherwise refused with "nothing
    // would be recorded".
    const process_result version = run_render({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("ifsdrift-render ") + IFSDRIFT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// A timing run measures for a script too: with standard error not a
// terminal, its one line gives the frames, the seconds and the rate.
TEST(render_output, a_timing_run_says_what_it_measured_where_there_is_no_terminal) {
    const process_result timing = run_render({"--seed", "1", "--frames", "200"});
    EXPECT_EQ(timing.status, 0) << timing.err;
    EXPECT_EQ(timing.out, "");
    // The rate and the rounded seconds are multiplied back to 200 below. Seconds rounded to a
    // hundredth are off by up to 0.005, so the slack grows with the rate: at 10,000 frames/s it is
    // 10,000 * 0.005 + 1 = 51 frames.
    double seconds = -1, rate = -1;
    char end = 0;
    // The count of 3 includes the character right after "frames/s", which must be the newline; had
    // the line ended without one, only 2 would be read.
    ASSERT_EQ(std::sscanf(timing.err.c_str(), "200 frames in %lf s, %lf frames/s%c", &seconds, &rate, &end), 3) << timing.err;
    EXPECT_EQ(end, '\n');
    EXPECT_EQ(timing.err.find('\n'), timing.err.size() - 1) << "one line";
    EXPECT_GT(seconds, 0);
    EXPECT_GT(rate, 0);
    // The seconds are given to a hundredth.
    EXPECT_NEAR(rate * seconds, 200, rate * 0.005 + 1) << "the rate is the frames over the seconds";
    EXPECT_EQ(run_render({"--seed", "1", "--frames", "20", "--quiet"}).err, "");
    // A recording stays silent: its files are what it made.
    render_test::scratch_directory dir;
    EXPECT_EQ(run_render({"--seed", "1", "--frames", "20", "--gif", dir / "a.gif"}).err, "");
}

TEST(render_output, help_lists_every_option_with_its_default) {
    const process_result run = run_render({"--help"});
    ASSERT_EQ(run.status, 0);
    for (const char* option : {"--seed", "--frames", "--keys", "--trace", "--png", "--gif", "--frame-png", "--at", "--scale",
                               "--fps", "--every", "--skip", "--jobs", "--quiet", "--help", "--version"}) {
        // The spaces on both sides matter: they keep "--png" from being found inside
        // "--frame-png", and a longer option from passing for a shorter one.
        EXPECT_NE(run.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    // The last text contains a line break and its indent, so wrapping the help differently fails
    // here too.
    for (const char* default_text : {"default: 50", "default: 1", "default: 0", "one for each\n                 processor"}) {
        EXPECT_NE(run.out.find(default_text), std::string::npos) << default_text;
    }
}

// Progress goes to standard error only when it is a terminal.
std::string stderr_on_a_terminal(std::vector<std::string> arguments) {
    int terminal = -1;
    // forkpty gives the child a new terminal as its standard input, output and error, and the
    // parent the other end, from which everything shown can be read.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);  // only standard error stays on the terminal
        std::vector<std::string> words = {IFSDRIFT_RENDER};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reads to the end before waiting for the child: a terminal holds only a limited amount, and a
    // child blocked on a full one would never exit.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    // Collects the child; its status is not passed on, so callers judge by the text alone.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return seen;
}

TEST(render_output, progress_only_on_a_terminal_and_not_when_quiet) {
    scratch_directory dir;
    const std::vector<std::string> run = {"--seed", "4", "--frames", "30", "--gif", dir / "run.gif"};
    const std::string shown = stderr_on_a_terminal(run);
    // Asks for the last frame's count, so progress has to reach the end and not just begin.
    EXPECT_NE(shown.find("frame 30 of 30"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames/s"), std::string::npos) << shown;
    std::vector<std::string> quiet = run;
    quiet.push_back("--quiet");
    EXPECT_EQ(stderr_on_a_terminal(quiet), "");
    // The same arguments once more, now with standard error captured by run_render: the silence
    // must come from the missing terminal, as --quiet is not given.
    const process_result piped = run_render(run);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
