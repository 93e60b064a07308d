// Pictures made from frames that ifsdrift-render wrote, at build time and for
// the README:
//
//   picture_tool icon IN.png X Y SIDE OUT_DIR SIZE...
//       the SIDE x SIDE square at (X, Y) of IN.png, resampled to each SIZE as
//       OUT_DIR/SIZExSIZE/apps/ifsdrift.png (the hicolor theme's layout)
//   picture_tool embed OUT.cpp ICON.png...
//       the square icons, smallest first, as RGBA bytes in a C++ source, for
//       the window's icon (ifsdrift::desktop::window_icons): the installed
//       pictures byte for byte
//   picture_tool sheet OUT.png COLUMNS TILE_WIDTH IN.png...
//       the frames side by side, each TILE_WIDTH wide, in row order
//
// Shrinking averages the pixels each output pixel covers, in linear light, so
// that thin bright filaments stay visible instead of going grey.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct image {
    int width = 0;
    int height = 0;
    std::vector<float> linear;  // RGBA, channels 0..1 with R, G, B in linear light
};

float to_linear(unsigned char value) {
    const float c = value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

unsigned char to_srgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float v = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    return static_cast<unsigned char>(std::lround(v * 255));
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "picture_tool: %s\n", message.c_str());
    std::exit(1);
}

// A PNG's RGBA bytes, exactly as it holds them.
std::vector<unsigned char> png_bytes(const std::string& path, int& width, int& height) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&header, path.c_str())) fail(path + ": " + header.message);
    header.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(header));
    if (!png_image_finish_read(&header, nullptr, bytes.data(), 0, nullptr)) fail(path + ": " + header.message);
    width = static_cast<int>(header.width);
    height = static_cast<int>(header.height);
    return bytes;
}

image read_png(const std::string& path) {
    image picture;
    const std::vector<unsigned char> bytes = png_bytes(path, picture.width, picture.height);
    picture.linear.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        picture.linear[i] = i % 4 == 3 ? bytes[i] / 255.0f : to_linear(bytes[i]);
    }
    return picture;
}

std::vector<unsigned char> to_bytes(const image& picture) {
    std::vector<unsigned char> bytes(picture.linear.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = i % 4 == 3 ? static_cast<unsigned char>(std::lround(std::clamp(picture.linear[i], 0.0f, 1.0f) * 255))
                              : to_srgb(picture.linear[i]);
    }
    return bytes;
}

void write_png(const image& picture, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    header.width = static_cast<png_uint_32>(picture.width);
    header.height = static_cast<png_uint_32>(picture.height);
    header.format = PNG_FORMAT_RGBA;
    const std::vector<unsigned char> bytes = to_bytes(picture);
    if (!png_image_write_to_file(&header, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        fail(path.string() + ": " + header.message);
    }
}

// How much of each source column (or row) [first, first + count) falls in
// output pixel i when `source` pixels shrink to `target`.
struct span_weights {
    int first;
    std::vector<float> weights;
};

span_weights cover(int i, int source, int target) {
    const double scale = static_cast<double>(source) / target;
    const double from = i * scale, to = (i + 1) * scale;
    span_weights span{static_cast<int>(std::floor(from)), {}};
    for (int s = span.first; s < source && s < to; ++s) {
        const double overlap = std::min<double>(s + 1, to) - std::max<double>(s, from);
        span.weights.push_back(static_cast<float>(overlap / scale));
    }
    return span;
}

// The w x h region at (x, y) of `source`, shrunk (or grown) to width x height.
image resample(const image& source, int x, int y, int w, int h, int width, int height) {
    image out{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 4)};
    for (int oy = 0; oy < height; ++oy) {
        const span_weights rows = cover(oy, h, height);
        for (int ox = 0; ox < width; ++ox) {
            const span_weights columns = cover(ox, w, width);
            float sum[4] = {};
            for (std::size_t r = 0; r < rows.weights.size(); ++r) {
                for (std::size_t c = 0; c < columns.weights.size(); ++c) {
                    const float weight = rows.weights[r] * columns.weights[c];
                    const std::size_t at =
                        (static_cast<std::size_t>(y + rows.first + static_cast<int>(r)) * source.width + x +
                         columns.first + static_cast<int>(c)) * 4;
                    for (int k = 0; k < 4; ++k) sum[k] += weight * source.linear[at + k];
                }
            }
            std::copy(sum, sum + 4, out.linear.begin() + (static_cast<std::size_t>(oy) * width + ox) * 4);
        }
    }
    return out;
}

int number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000) fail(std::string("not a number: ") + text);
    return static_cast<int>(value);
}

image square(char** argv) {
    const image frame = read_png(argv[0]);
    const int x = number(argv[1]), y = number(argv[2]), side = number(argv[3]);
    if (side == 0 || x + side > frame.width || y + side > frame.height) fail("the square does not fit in the frame");
    return resample(frame, x, y, side, side, side, side);
}

int icon(int argc, char** argv) {
    if (argc < 6) fail("icon IN.png X Y SIDE OUT_DIR SIZE...");
    const image cut = square(argv);
    for (int i = 5; i < argc; ++i) {
        const int size = number(argv[i]);
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        write_png(resample(cut, 0, 0, cut.width, cut.height, size, size),
                  std::filesystem::path(argv[4]) / folder / "apps" / "ifsdrift.png");
    }
    return 0;
}

int embed(int argc, char** argv) {
    if (argc < 2) fail("embed OUT.cpp ICON.png...");
    std::ofstream out(argv[0]);
    out << "// Made by tools/picture_tool.cpp at build time.\n"
           "#include \"hosts/desktop/window_icon.hpp\"\n\n"
           "namespace ifsdrift::desktop {\n"
           "namespace {\n";
    std::vector<int> sides;
    for (int i = 1; i < argc; ++i) {
        int side = 0;
        int height = 0;
        const std::vector<unsigned char> bytes = png_bytes(argv[i], side, height);
        if (height != side) fail(std::string(argv[i]) + ": not square");
        sides.push_back(side);
        // A string of escapes compiles far faster than as many numbers.
        out << "const char icon_" << side << "[] =";
        char escape[8];
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            if (b % 32 == 0) out << "\n    \"";
            std::snprintf(escape, sizeof escape, "\\x%02x", bytes[b]);
            out << escape;
            if (b % 32 == 31 || b + 1 == bytes.size()) out << '"';
        }
        out << ";\n";
    }
    out << "}  // namespace\n\nconst window_icon_picture window_icons[] = {\n";
    for (const int side : sides) {
        out << "    {" << side << ", reinterpret_cast<const unsigned char*>(icon_" << side << ")},\n";
    }
    out << "};\nconst int window_icon_count = " << sides.size() << ";\n}  // namespace ifsdrift::desktop\n";
    if (!out.flush()) fail(std::string(argv[0]) + ": cannot write");
    return 0;
}

int sheet(int argc, char** argv) {
    if (argc < 4) fail("sheet OUT.png COLUMNS TILE_WIDTH IN.png...");
    const int columns = std::max(1, number(argv[1])), tile_width = std::max(1, number(argv[2]));
    constexpr int gap = 2;
    std::vector<image> tiles;
    for (int i = 3; i < argc; ++i) {
        const image frame = read_png(argv[i]);
        const int tile_height = tile_width * frame.height / frame.width;
        tiles.push_back(resample(frame, 0, 0, frame.width, frame.height, tile_width, tile_height));
    }
    const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
    const int tile_height = tiles.front().height;
    image out{columns * (tile_width + gap) - gap, rows * (tile_height + gap) - gap, {}};
    out.linear.assign(static_cast<std::size_t>(out.width) * out.height * 4, 1.0f);  // white gaps
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        const int left = static_cast<int>(t) % columns * (tile_width + gap);
        const int top = static_cast<int>(t) / columns * (tile_height + gap);
        for (int y = 0; y < std::min(tile_height, tiles[t].height); ++y) {
            std::copy_n(tiles[t].linear.begin() + static_cast<std::size_t>(y) * tile_width * 4, tile_width * 4,
                        out.linear.begin() + (static_cast<std::size_t>(top + y) * out.width + left) * 4);
        }
    }
    write_png(out, argv[0]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "icon") return icon(argc - 2, argv + 2);
    if (command == "embed") return embed(argc - 2, argv + 2);
    if (command == "sheet") return sheet(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: picture_tool icon|embed|sheet ... (see tools/picture_tool.cpp)\n");
    return 2;
}
