// The window as the desktop around it sees it, end to end under Xvfb and
// openbox: its class against the installed desktop entry, its icon against
// the installed icons, and its frame against the screen.
#include <png.h>

#include "desktop_e2e.hpp"

#include <X11/Xatom.h>

namespace {

namespace fs = std::filesystem;

// The output of a short command, or nothing if it failed.
std::optional<std::string> command_output(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment, const std::string& scratch) {
    const std::string out = scratch + "/command.txt";
    if (run_command(arguments, environment, out) != 0) return std::nullopt;
    return read_file(out);
}

// A key of a desktop entry's group.
std::string entry_value(const std::string& entry, const std::string& group, const std::string& key) {
    std::istringstream lines(entry);
    bool in_group = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("[")) in_group = line == "[" + group + "]";
        if (in_group && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// A PNG as 0xAARRGGBB pixels, as _NET_WM_ICON holds them.
std::vector<unsigned long> argb_pixels(const fs::path& path, int& side) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    std::vector<unsigned long> pixels;
    if (!png_image_begin_read_from_file(&header, path.c_str())) return pixels;
    header.format = PNG_FORMAT_ARGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(header));
    if (!png_image_finish_read(&header, nullptr, bytes.data(), 0, nullptr)) return pixels;
    side = static_cast<int>(header.width);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        pixels.push_back(static_cast<unsigned long>(bytes[i]) << 24 | static_cast<unsigned long>(bytes[i + 1]) << 16 |
                         static_cast<unsigned long>(bytes[i + 2]) << 8 | bytes[i + 3]);
    }
    return pixels;
}

// An X server with openbox, and the build installed under a prefix of the
// test's own, as a user's desktop would find it.
class desktop_identity_test : public desktop_test {
protected:
    desktop_identity_test() { window_manager_ = true; }

    void SetUp() override {
        desktop_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefix_ = scratch_ + "/prefix";
        // A component install, so that the user's install manifest stays.
        ASSERT_EQ(run_command({CMAKE_COMMAND, "--install", IFSDRIFT_BUILD_DIR, "--prefix", prefix_, "--component",
                               "Unspecified"},
                              environment_with({}), scratch_ + "/install.log"),
                  0)
            << read_file(scratch_ + "/install.log");
        std::error_code ignored;
        fs::remove(fs::path(IFSDRIFT_BUILD_DIR) / "install_manifest_Unspecified.txt", ignored);
    }

    // The one desktop entry installed.
    fs::path installed_entry() const {
        std::vector<fs::path> entries;
        for (const fs::directory_entry& file : fs::directory_iterator(prefix_ + "/share/applications")) {
            if (file.path().extension() == ".desktop") entries.push_back(file.path());
        }
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? fs::path() : entries.front();
    }

    // The installed icon of each size, by its side.
    std::map<int, fs::path> installed_icons() const {
        std::map<int, fs::path> icons;
        for (const fs::directory_entry& folder : fs::directory_iterator(prefix_ + "/share/icons/hicolor")) {
            const fs::path icon = folder.path() / "apps/ifsdrift.png";
            if (fs::exists(icon)) icons[std::stoi(folder.path().filename().string())] = icon;
        }
        return icons;
    }

    std::optional<std::string> xprop(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"xprop", "-id", std::to_string(window_)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command_output(command, environment(), scratch_);
    }

    // The window with the frame round it, once openbox has framed it at
    // this size: x, y, width, height on the screen.
    std::optional<std::array<int, 4>> framed_window(int width, int height) {
        std::array<int, 4> sides{};  // left, right, top, bottom
        const bool framed = eventually([&] {
            const std::optional<std::string> extents = xprop({"-notype", "_NET_FRAME_EXTENTS"});
            return window_size_is(width, height) && extents &&
                   std::sscanf(extents->c_str(), "_NET_FRAME_EXTENTS = %d, %d, %d, %d", &sides[0], &sides[1], &sides[2],
                               &sides[3]) == 4 &&
                   sides != std::array<int, 4>{};
        });
        EXPECT_TRUE(framed) << "not framed at " << width << " x " << height << ": " << window_attributes().width << " x "
                            << window_attributes().height;
        if (!framed) return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
        return std::array<int, 4>{x - sides[0], y - sides[2], width + sides[0] + sides[1], height + sides[2] + sides[3]};
    }

    std::string prefix_;
};

TEST_F(desktop_identity_test, the_window_class_is_the_one_the_installed_entry_names) {
    const fs::path entry = installed_entry();
    const std::string wm_class = entry_value(read_file(entry), "Desktop Entry", "StartupWMClass");
    // On Wayland the app id (the same name) is matched to the entry's file name.
    EXPECT_EQ(wm_class, entry.stem().string());
    start_program({"--window", "--scale", "1"});
    EXPECT_EQ(xprop({"WM_CLASS"}), "WM_CLASS(STRING) = \"" + wm_class + "\", \"" + wm_class + "\"\n");
}

TEST_F(desktop_identity_test, the_window_icon_is_every_installed_icon_pixel_for_pixel) {
    const std::map<int, fs::path> icons = installed_icons();
    ASSERT_FALSE(icons.empty());
    start_program({"--window", "--scale", "1"});
    std::set<int> listed;
    const std::optional<std::string> shown = xprop({"-notype", "-len", "100000000", "_NET_WM_ICON"});
    ASSERT_TRUE(shown);
    std::istringstream lines(*shown);
    for (std::string line; std::getline(lines, line);) {
        int width = 0;
        int height = 0;
        const std::size_t at = line.find("Icon (");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "Icon (%d x %d):", &width, &height) == 2) {
            EXPECT_EQ(width, height);
            listed.insert(width);
        }
    }
    std::set<int> installed;
    for (const auto& [side, path] : icons) installed.insert(side);
    EXPECT_EQ(listed, installed);

    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(x_, window_, XInternAtom(x_, "_NET_WM_ICON", False), 0, 1L << 24, False, AnyPropertyType,
                                 &type, &format, &count, &left, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Xlib hands 32-bit items over as longs, sign-extended.
    std::vector<unsigned long> property;
    for (unsigned long i = 0; i < count; ++i) property.push_back(reinterpret_cast<unsigned long*>(data)[i] & 0xFFFFFFFFul);
    XFree(data);
    std::map<int, std::vector<unsigned long>> pictures;
    for (std::size_t at = 0; at + 2 <= property.size();) {
        const std::size_t side = property[at];
        const std::size_t end = at + 2 + side * property[at + 1];
        ASSERT_LE(end, property.size()) << "a picture runs past the property's end";
        pictures[static_cast<int>(side)].assign(property.begin() + static_cast<long>(at) + 2,
                                                property.begin() + static_cast<long>(end));
        at = end;
    }
    for (const auto& [side, path] : icons) {
        int png_side = 0;
        const std::vector<unsigned long> expected = argb_pixels(path, png_side);
        ASSERT_EQ(png_side, side) << path;
        const std::vector<unsigned long>& shown_picture = pictures[side];
        std::size_t first_difference = 0;
        while (first_difference < std::min(shown_picture.size(), expected.size()) &&
               shown_picture[first_difference] == expected[first_difference]) {
            ++first_difference;
        }
        EXPECT_TRUE(shown_picture == expected)
            << "the " << side << " x " << side << " picture is not " << path << ": pixel " << first_difference
            << std::hex << " is " << (first_difference < shown_picture.size() ? shown_picture[first_difference] : 0)
            << ", not " << (first_difference < expected.size() ? expected[first_difference] : 0);
    }
}

// On screens where the window's default scale, or the one asked for, would
// put its frame past an edge: the window manager's frame and the window it
// holds stay in the work area (the screen less its panels), at the largest
// scale at which they fit.
struct framed_screen {
    const char* name;
    int width;
    int height;
    int panel_width;  // a panel down the left edge, 0 for none
    std::vector<std::string> options;
    int scale;
    const char* message;
};
const framed_screen framed_screens[] = {
    {"default_scale_on_1280x1024", 1280, 1024, 0, {}, 1, ""},
    {"scale_3_on_1920x1080", 1920, 1080, 0, {"--scale", "3"}, 2,
     "ifsdrift: a window at --scale 3 and its frame would not fit the desktop's 1920 x 1080; using --scale 2\n"},
    {"a_panel_leaving_1280_of_1300x1024", 1300, 1024, 20, {}, 1, ""},
    // Past the largest a window can be and past the desktop: one reduction, said once.
    {"scale_30_on_1920x1080", 1920, 1080, 0, {"--scale", "30"}, 2,
     "ifsdrift: a window at --scale 30 and its frame would not fit the desktop's 1920 x 1080; using --scale 2\n"},
};
void PrintTo(const framed_screen& s, std::ostream* out) { *out << s.name; }

class desktop_frame_test : public desktop_identity_test, public ::testing::WithParamInterface<framed_screen> {
protected:
    desktop_frame_test() {
        screen_width = GetParam().width;
        screen_height = GetParam().height;
    }

    // A dock down the left edge that keeps the space it takes (_NET_WM_STRUT_PARTIAL).
    void add_panel(int width) {
        const Window panel = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(width),
                                                 static_cast<unsigned>(screen_height), 0, 0, 0x404040);
        const Atom dock = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(x_, panel, XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = {width, 0, 0, 0, 0, screen_height - 1, 0, 0, 0, 0, 0, 0};
        XChangeProperty(x_, panel, XInternAtom(x_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XMapWindow(x_, panel);
        XSync(x_, False);
        ASSERT_TRUE(eventually([&] { return work_area()[0] == width; })) << "openbox kept no room for the panel";
    }

    // The root window's first _NET_WORKAREA: x, y, width, height.
    std::array<long, 4> work_area() {
        std::array<long, 4> area{-1, -1, -1, -1};
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_WORKAREA", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
            data != nullptr && count == 4) {
            std::copy_n(reinterpret_cast<const long*>(data), 4, area.begin());
        }
        if (data != nullptr) XFree(data);
        return area;
    }
};

TEST_P(desktop_frame_test, the_window_and_its_frame_fit_the_screen) {
    const framed_screen& s = GetParam();
    if (s.panel_width > 0) add_panel(s.panel_width);
    const std::array<long, 4> area = work_area();
    std::vector<std::string> options = {"--window"};
    options.insert(options.end(), s.options.begin(), s.options.end());
    start_program(options);
    const std::optional<std::array<int, 4>> frame = framed_window(640 * s.scale, 480 * s.scale);
    ASSERT_TRUE(frame);
    const auto [left, top, width, height] = *frame;
    EXPECT_GE(left, area[0]);
    EXPECT_GE(top, area[1]);
    EXPECT_LE(left + width, area[0] + area[2]);
    EXPECT_LE(top + height, area[1] + area[3]);
    EXPECT_EQ(program_stderr(), s.message);
    EXPECT_TRUE(program_->running());
}

INSTANTIATE_TEST_SUITE_P(all, desktop_frame_test, ::testing::ValuesIn(framed_screens),
                         [](const ::testing::TestParamInfo<framed_screen>& info) { return std::string(info.param.name); });

// A screen just the size of the window at scale 2 and openbox's frame: the
// window and its frame fill it, and are back so after full screen.
class desktop_exact_fit_test : public desktop_identity_test {
protected:
    desktop_exact_fit_test() {
        screen_width = 1282;
        screen_height = 985;
    }
};

TEST_F(desktop_exact_fit_test, leaving_full_screen_puts_the_window_and_its_frame_back_on_the_screen) {
    start_program({"--window"});
    for (const bool toggled : {false, true}) {
        SCOPED_TRACE(toggled ? "after Alt+Enter twice" : "at the start");
        if (toggled) {
            press("alt+Return");
            ASSERT_TRUE(eventually([this] { return window_size_is(screen_width, screen_height); })) << "not full screen";
            press("alt+Return");
        }
        // Where it comes to rest: openbox first puts the window back where it
        // was before full screen, and the program then places it.
        std::optional<std::array<int, 4>> frame = framed_window(1280, 960);
        for (steady::time_point still_since = steady::now(); frame && steady::now() - still_since < 1s;) {
            std::this_thread::sleep_for(50ms);
            const std::optional<std::array<int, 4>> now = framed_window(1280, 960);
            if (now != frame) still_since = steady::now();
            frame = now;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, (std::array<int, 4>{0, 0, 1282, 985}));
    }
}

}  // namespace
