// The run as one animated GIF: a global colour table of the screen's sixteen
// colours, a loop forever, and frames that store only the rectangle that
// changed, drawn over the frame before. Images are LZW-compressed on worker
// threads (gif_image_encoder) and written in order (gif_file_writer).
#pragma once

#include <cerrno>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hosts/common/formats/output_file.hpp"
#include "hosts/common/formats/pixel_scale.hpp"
#include "machine/scan_out.hpp"

struct GifFileType;

namespace ifsdrift::render {

using screen_view = std::span<const std::uint8_t, pc::screen_pixels>;
// The screen's part of the four planes, plane 0 first.
using planes_view = std::span<const std::uint8_t, pc::screen_plane_bytes * pc::plane_count>;

struct rectangle {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width == 0 || height == 0; }
    bool operator==(const rectangle&) const = default;
};

inline constexpr rectangle whole_screen{0, 0, pc::screen_width, pc::screen_height};

// The smallest rectangle holding every pixel where the two screens differ;
// empty when they are equal. Planes compare eight pixels a byte.
rectangle changed_rectangle(planes_view before, planes_view after);
// The colour index of the top left pixel.
std::uint8_t corner_index(planes_view planes);

// GIF counts time in hundredths of a second: frame k (from 0) of a run at
// fps frames a second starts at round(100 k / fps), so that rounding never
// adds up over a run. Exact for every frame a run reaches (k up to 2^63 / 100).
std::int64_t frame_start_cs(std::int64_t frame, int fps);

// Whether a GIF frame starting at start_cs still has the shortest delay
// before the end of a run of run_frames frames; exact for any run_frames.
bool room_before_end(std::int64_t start_cs, std::int64_t run_frames, int fps);

// The shortest delay written: browsers slow anything shorter down.
inline constexpr int shortest_delay_cs = 2;

// When the recorded frame k (from 0; one in every frames) starts in the GIF,
// or none when it is left out. While recorded frames are 2 hundredths or
// more apart, every one is kept at frame_start_cs; closer than that, the GIF
// shows one every 2 hundredths: the frame that is on the screen then. Exact
// for any every.
std::optional<std::int64_t> gif_start_cs(std::int64_t frame, std::int64_t every, int fps);
// The longest that one GIF frame can say.
inline constexpr int longest_delay_cs = 65535;

// Room for one compressed image of the whole screen, at worst one 12-bit code a
// pixel plus sub-block lengths, so that encoding never allocates.
inline constexpr std::size_t image_capacity_bytes = pc::screen_pixels * 3 / 2 + pc::screen_pixels / 128 + 64;

// One per worker thread: turns a rectangle of a screen into a GIF image
// (descriptor and LZW data) in memory.
class gif_image_encoder {
public:
    // scale: each pixel becomes a scale x scale square (1 ... formats::max_scale).
    explicit gif_image_encoder(int scale = 1);
    ~gif_image_encoder();
    gif_image_encoder(const gif_image_encoder&) = delete;
    gif_image_encoder& operator=(const gif_image_encoder&) = delete;

    // Replaces out with the image of area (in screen pixels), with its own
    // colour table when given one (the screen's colours differ from the
    // file's); returns what went wrong.
    std::string encode(screen_view screen, rectangle area, std::vector<std::uint8_t>& out,
                       const pc::rgb_palette* own_colours = nullptr);

private:
    static int collect(GifFileType* gif, const unsigned char* bytes, int length);

    GifFileType* gif_ = nullptr;
    std::vector<std::uint8_t>* sink_ = nullptr;
    std::vector<std::uint8_t> discarded_;
    int scale_ = 1;
    std::array<unsigned char, pc::screen_width * formats::max_scale> row_{};
    std::array<std::uint8_t, pc::screen_width * formats::max_scale> wide_{};  // a line at scale
};

// Called in frame order from one thread at a time.
class gif_file_writer {
public:
    gif_file_writer();
    ~gif_file_writer();
    gif_file_writer(const gif_file_writer&) = delete;
    gif_file_writer& operator=(const gif_file_writer&) = delete;

    // Opens the output (so that a bad path fails before the run): a file,
    // a device, a FIFO, or "-" for standard output. scale as the encoder's.
    std::string create(const std::string& path, int scale = 1);
    // The header, with the colours of the first frame.
    std::string start(const pc::rgb_palette& palette);
    // The frame shown from start_cs on: its image (swapped out of image),
    // or none when nothing changed, which only lengthens the frame before.
    // corner_index is the colour of the frame's top left pixel, own_colours
    // the colour table that its image has, if not the file's.
    std::string add(std::int64_t start_cs, bool changed, std::vector<std::uint8_t>& image, std::uint8_t corner_index,
                    const pc::rgb_palette* own_colours = nullptr);
    // Ends the last frame at end_cs and renames the file into place.
    std::string finish(std::int64_t end_cs);
    void abandon();
    bool started() const { return gif_ != nullptr; }
    // Whether a write failed because the reader of a pipe went away.
    bool reader_gone() const { return write_errno_ == EPIPE; }
    std::int64_t frames_written() const { return frames_written_; }

private:
    static int write_out(GifFileType* gif, const unsigned char* bytes, int length);
    std::string write_pending(std::int64_t until_cs);
    std::string write_delay(int delay_cs);
    std::string failure(const std::string& what);

    formats::output_file file_;
    int scale_ = 1;
    GifFileType* gif_ = nullptr;
    int write_errno_ = 0;
    bool has_pending_ = false;
    std::int64_t pending_start_cs_ = 0;
    std::vector<std::uint8_t> pending_;
    std::uint8_t corner_index_ = 0;
    std::optional<pc::rgb_palette> own_colours_;
    std::int64_t frames_written_ = 0;
};

}  // namespace ifsdrift::render
