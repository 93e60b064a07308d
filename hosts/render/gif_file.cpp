/*
 * Finds what changed between two screens, places frames on a time line of hundredths, and produces
 * the GIF through giflib in two stages. An encoder turns one rectangle into a complete image block
 * in a caller's vector; the writer puts such blocks into the file, each behind its delay. The
 * writer holds the latest image back, because its delay is known only when the next changed frame
 * or the end arrives. Its calls therefore go create, start, add for the frames in order, then
 * finish or abandon. Both classes give giflib a callback that finds its object again through
 * UserData.
 */
#include "hosts/render/gif_file.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace ifsdrift::render {
namespace {

constexpr int colour_bits = 4;  // sixteen colours
constexpr int colour_count = 1 << colour_bits;

const std::uint8_t* row_of(screen_view screen, int y) { return screen.data() + static_cast<std::size_t>(y) * pc::screen_width; }

// The bits that differ in the byte at offset of any plane.
std::uint8_t difference(planes_view before, planes_view after, std::size_t offset) {
    std::uint8_t bits = 0;
    for (std::size_t p = 0; p < pc::plane_count; ++p) {
        // A pixel's colour index is spread over the planes, so one differing plane is enough to
        // mark the pixel as changed.
        bits |= before[p * pc::screen_plane_bytes + offset] ^ after[p * pc::screen_plane_bytes + offset];
    }
    return bits;
}

bool rows_equal(planes_view before, planes_view after, int y) {
    for (std::size_t p = 0; p < pc::plane_count; ++p) {
        const std::size_t offset = p * pc::screen_plane_bytes + static_cast<std::size_t>(y) * pc::bytes_per_line;
        if (std::memcmp(before.data() + offset, after.data() + offset, pc::bytes_per_line) != 0) return false;
    }
    return true;
}

ColorMapObject* make_colour_map(const pc::rgb_palette& palette) {
    std::array<GifColorType, colour_count> colours{};
    for (int i = 0; i < colour_count; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    // giflib copies the colours, so the local array may go; the caller frees the map and has to
    // check for null.
    return GifMakeMapObject(colour_count, colours.data());
}

// Time and frame sums for any 64-bit count, without overflow.
__extension__ typedef __int128 wide_int;

// Adding half the divisor before dividing rounds to the nearest hundredth: at 30 fps frame 1 gives
// 230 / 60 = 3 and frame 2 gives 430 / 60 = 7.
wide_int wide_start_cs(std::int64_t frame, int fps) { return (200 * wide_int{frame} + fps) / (2 * wide_int{fps}); }

std::string gif_message(int code) {
    // giflib returns null for a code that it has no text for.
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "GIF error " + std::to_string(code);
}

}  // namespace

rectangle changed_rectangle(planes_view before, planes_view after) {
    int top = 0;
    while (top < pc::screen_height && rows_equal(before, after, top)) ++top;
    // Past this line some row is known to differ, so the search for bottom needs no bound of its
    // own: it stops at top at the latest.
    if (top == pc::screen_height) return {};
    int bottom = pc::screen_height - 1;
    while (rows_equal(before, after, bottom)) --bottom;
    // Bit 7 of a byte is its leftmost pixel.
    int left = pc::screen_width;
    // Both edges start outside the screen, so the first difference found replaces them; row top
    // has one, so both are set by the end.
    int right = -1;
    constexpr int columns = static_cast<int>(pc::bytes_per_line);
    for (int y = top; y <= bottom; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * pc::bytes_per_line;
        // Only bytes that can still move the left edge are read. With left at 19, byte 2 (pixels
        // 16 to 23) is looked at and byte 3 is not.
        for (int c = 0; c < columns && c * 8 < left; ++c) {
            if (const std::uint8_t bits = difference(before, after, line + c); bits != 0) {
                // Bits 0x10 in byte 2 have three leading zeros, which gives pixel 16 + 3 = 19. The
                // minimum is needed because the byte that holds the present edge may differ only
                // to the right of it.
                left = std::min(left, c * 8 + std::countl_zero(bits));
                break;
            }
        }
        for (int c = columns - 1; c >= 0 && c * 8 + 7 > right; --c) {
            if (const std::uint8_t bits = difference(before, after, line + c); bits != 0) {
                // The mirror of the left edge: 0x10 in byte 2 has four trailing zeros, so the
                // pixel is 16 + 7 - 4 = 19.
                right = std::max(right, c * 8 + 7 - std::countr_zero(bits));
                break;
            }
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

std::uint8_t corner_index(planes_view planes) {
    std::uint8_t index = 0;
    // The top left pixel is bit 7 of each plane's first byte, and plane p supplies bit p of the
    // index: set in planes 0 and 2 only, it is colour 5.
    for (std::size_t p = 0; p < pc::plane_count; ++p) index |= ((planes[p * pc::screen_plane_bytes] >> 7) & 1) << p;
    return index;
}

std::int64_t frame_start_cs(std::int64_t frame, int fps) { return static_cast<std::int64_t>(wide_start_cs(frame, fps)); }

bool room_before_end(std::int64_t start_cs, std::int64_t run_frames, int fps) {
    // Frames count from 0, so the start of frame run_frames is the end of the run. For 10 frames
    // at 50 fps the end is 20: a start at 18 has room, one at 19 has not.
    return wide_start_cs(run_frames, fps) - start_cs >= shortest_delay_cs;
}

std::optional<std::int64_t> gif_start_cs(std::int64_t frame, std::int64_t every, int fps) {
    // Both sides of the comparisons below are multiplied by fps, which keeps them in whole numbers
    // with no rounding.
    const wide_int grid_cs = shortest_delay_cs * wide_int{fps};  // the grid in hundredths of a frame
    if (100 * wide_int{every} >= grid_cs) return frame_start_cs(frame, fps);
    // The first point of the 2-hundredths grid at or after the frame starts,
    // if it comes before the next recorded frame does.
    const wide_int grid = (100 * wide_int{frame} + grid_cs - 1) / grid_cs;
    // At 60 fps with every frame recorded, grid_cs is 120. Frame 1 gives grid 219 / 120 = 1, and
    // 120 < 200 keeps it at 2 hundredths. Frame 5 gives grid 5, but 600 is not below 600: that
    // point belongs to frame 6, so frame 5 is left out.
    if (grid * grid_cs < 100 * (wide_int{frame} + every)) return static_cast<std::int64_t>(grid * shortest_delay_cs);
    return std::nullopt;
}

// The clamp keeps a widened line within row_ and wide_, which are sized for formats::max_scale.
gif_image_encoder::gif_image_encoder(int scale) : scale_(std::clamp(scale, 1, formats::max_scale)) {
    int error = 0;
    gif_ = EGifOpen(this, collect, &error);
    if (gif_ == nullptr) return;
    // The image needs the screen's colour map to know its code size; the
    // header that this writes is thrown away.
    ColorMapObject* colours = GifMakeMapObject(colour_count, nullptr);
    // collect writes through sink_, so it must point at a vector before giflib puts out the
    // header.
    sink_ = &discarded_;
    if (colours == nullptr ||
        EGifPutScreenDesc(gif_, pc::screen_width * scale_, pc::screen_height * scale_, colour_bits, 0, colours) != GIF_OK) {
        // With gif_ null again, encode reports the failure and the destructor has nothing to
        // close.
        EGifCloseFile(gif_, &error);
        gif_ = nullptr;
    }
    // giflib keeps a copy of its own, so this map is freed on success and failure alike.
    GifFreeMapObject(colours);
    sink_ = nullptr;
}

gif_image_encoder::~gif_image_encoder() {
    if (gif_ == nullptr) return;
    int error = 0;
    // The trailer, into the room the header left: an encoder may end on
    // another thread than the one it encoded on, which allocates nothing.
    discarded_.clear();
    // encode has moved sink_ away from discarded_, and closing the handle still writes through it.
    sink_ = &discarded_;
    EGifCloseFile(gif_, &error);
}

int gif_image_encoder::collect(GifFileType* gif, const unsigned char* bytes, int length) {
    auto* self = static_cast<gif_image_encoder*>(gif->UserData);
    // Appending matters: giflib delivers one image in many small pieces.
    self->sink_->insert(self->sink_->end(), bytes, bytes + length);
    // giflib takes a count below length as a failed write.
    return length;
}

std::string gif_image_encoder::encode(screen_view screen, rectangle area, std::vector<std::uint8_t>& out,
                                      const pc::rgb_palette* own_colours) {
    if (gif_ == nullptr) return "out of memory";
    out.clear();
    sink_ = &out;
    ColorMapObject* map = nullptr;
    if (own_colours != nullptr) {
        map = make_colour_map(*own_colours);
        if (map == nullptr) return "out of memory";
    }
    // giflib ends the LZW data once it has had as many pixels as announced here, so the loops
    // below must put exactly area.height * scale_ lines of width pixels before the handle serves
    // another image.
    const int put = EGifPutImageDesc(gif_, area.left * scale_, area.top * scale_, area.width * scale_,
                                     area.height * scale_, false, map);
    GifFreeMapObject(map);
    if (put != GIF_OK) return gif_message(gif_->Error);
    const int width = area.width * scale_;
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::uint8_t* line = row_of(screen, y) + area.left;
        // One screen row is widened once and then put scale_ times, which makes the squares as
        // high as they are wide.
        if (scale_ > 1) line = formats::widen_row(line, area.width, scale_, wide_.data());
        for (int copy = 0; copy < scale_; ++copy) {
            // giflib masks the line in place, so it gets a fresh copy each time.
            std::memcpy(row_.data(), line, static_cast<std::size_t>(width));
            if (EGifPutLine(gif_, row_.data(), width) != GIF_OK) return gif_message(gif_->Error);
        }
    }
    sink_ = nullptr;
    return {};
}

// The first add swaps this vector to the caller in exchange for its image, so it needs the same
// room as the caller's own.
gif_file_writer::gif_file_writer() { pending_.reserve(image_capacity_bytes); }

gif_file_writer::~gif_file_writer() { abandon(); }

std::string gif_file_writer::create(const std::string& path, int scale) {
    // Clamped as in the encoder: the screen size in the header and the rectangles in the images
    // must use the same factor.
    scale_ = std::clamp(scale, 1, formats::max_scale);
    return file_.create(path, formats::output_kind::named_by_user);
}

int gif_file_writer::write_out(GifFileType* gif, const unsigned char* bytes, int length) {
    auto* self = static_cast<gif_file_writer*>(gif->UserData);
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(length), self->file_.stream());
    // Only the first failure is kept, since later ones tend to follow from it. EIO stands in when
    // errno says nothing, so that a short write is never taken for success.
    if (written != static_cast<std::size_t>(length) && self->write_errno_ == 0) self->write_errno_ = errno ? errno : EIO;
    return static_cast<int>(written);
}

std::string gif_file_writer::failure(const std::string& what) {
    // The system's reason, such as a full disk, tells more than giflib's report that a write
    // failed.
    const std::string reason = write_errno_ != 0 ? std::strerror(write_errno_) : what;
    return "cannot write " + file_.path() + ": " + reason;
}

std::string gif_file_writer::start(const pc::rgb_palette& palette) {
    int error = 0;
    gif_ = EGifOpen(this, write_out, &error);
    if (gif_ == nullptr) return failure(gif_message(error));
    // Selects GIF89a, the version that has the extensions used for the loop and the delays.
    EGifSetGifVersion(gif_, true);
    ColorMapObject* map = make_colour_map(palette);
    // From here an error return leaves gif_ open; abandon, which the destructor runs too, closes
    // it.
    if (map == nullptr) return failure("out of memory");
    const int put = EGifPutScreenDesc(gif_, pc::screen_width * scale_, pc::screen_height * scale_, colour_bits, 0, map);
    GifFreeMapObject(map);
    if (put != GIF_OK) return failure(gif_message(gif_->Error));
    // Loop forever: the application extension that every browser reads.
    static const unsigned char application[] = "NETSCAPE2.0";
    static const unsigned char loop_forever[] = {1, 0, 0};
    // The name is put as 11 bytes, without the string's terminating zero. In the second block, 1
    // is the sub-block's number and the two zero bytes are the repeat count, where 0 means without
    // end.
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, application) != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof loop_forever, loop_forever) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
        return failure(gif_message(gif_->Error));
    }
    return {};
}

std::string gif_file_writer::write_delay(int delay_cs) {
    GraphicsControlBlock control{};
    // The picture has to stay in place, because the next image covers only the rectangle that
    // changed.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    unsigned char extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    // This extension applies to the one image after it, so it is written again before each image.
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) {
        return failure(gif_message(gif_->Error));
    }
    return {};
}

std::string gif_file_writer::write_pending(std::int64_t until_cs) {
    if (!has_pending_) return {};
    has_pending_ = false;
    // The longest delay that leaves no remainder under the shortest one.
    auto next_part = [](std::int64_t remaining_cs) {
        std::int64_t part_cs = std::min<std::int64_t>(remaining_cs, longest_delay_cs);
        // With 65536 left, a part of 65535 would leave 1, too short for a frame; the part becomes
        // 65534 and leaves 2.
        if (remaining_cs - part_cs > 0 && remaining_cs - part_cs < shortest_delay_cs) part_cs = remaining_cs - shortest_delay_cs;
        return part_cs;
    };
    std::int64_t remaining_cs = std::max<std::int64_t>(until_cs - pending_start_cs_, shortest_delay_cs);
    std::int64_t part_cs = next_part(remaining_cs);
    if (std::string error = write_delay(static_cast<int>(part_cs)); !error.empty()) return error;
    // The block is already complete GIF data, so it goes to the stream directly, past giflib. The
    // result shows in write_errno_, which is read next.
    write_out(gif_, pending_.data(), static_cast<int>(pending_.size()));
    if (write_errno_ != 0) return failure("write error");
    ++frames_written_;
    // A screen that stays longer than one frame can say is repeated by
    // one-pixel frames that change nothing.
    for (remaining_cs -= part_cs; remaining_cs > 0; remaining_cs -= part_cs) {
        part_cs = next_part(remaining_cs);
        if (std::string error = write_delay(static_cast<int>(part_cs)); !error.empty()) return error;
        unsigned char pixel = corner_index_;
        // The index must be looked up in the same colours as the held image, or the one pixel
        // would visibly change.
        ColorMapObject* map = own_colours_ ? make_colour_map(*own_colours_) : nullptr;
        if (own_colours_ && map == nullptr) return failure("out of memory");
        const int put = EGifPutImageDesc(gif_, 0, 0, 1, 1, false, map);
        GifFreeMapObject(map);
        if (put != GIF_OK || EGifPutLine(gif_, &pixel, 1) != GIF_OK) return failure(gif_message(gif_->Error));
        ++frames_written_;
    }
    return {};
}

std::string gif_file_writer::add(std::int64_t start_cs, bool changed, std::vector<std::uint8_t>& image,
                                 std::uint8_t corner_index, const pc::rgb_palette* own_colours) {
    // The held image just stays longer: its delay is measured up to the start given by the next
    // changed frame.
    if (!changed && has_pending_) return {};
    if (std::string error = write_pending(start_cs); !error.empty()) return error;
    corner_index_ = corner_index;
    own_colours_.reset();
    if (own_colours != nullptr) own_colours_ = *own_colours;
    // The caller gets the previous buffer back with its capacity, so the vectors circulate without
    // new allocations.
    pending_.swap(image);
    pending_start_cs_ = start_cs;
    has_pending_ = true;
    return {};
}

std::string gif_file_writer::finish(std::int64_t end_cs) {
    if (gif_ == nullptr) {
        abandon();
        return "cannot write " + file_.path() + ": no frame was recorded";
    }
    if (std::string error = write_pending(end_cs); !error.empty()) {
        abandon();
        return error;
    }
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);  // writes the trailer
    // Cleared whatever the result, so that the destructor does not close the handle twice.
    gif_ = nullptr;
    if (closed != GIF_OK || write_errno_ != 0) {
        const std::string message = failure(gif_message(error));
        file_.abandon();
        return message;
    }
    return file_.commit();
}

void gif_file_writer::abandon() {
    if (gif_ != nullptr) {
        int error = 0;
        // Closing still sends the trailer through write_out, so it has to come before the file is
        // given up.
        EGifCloseFile(gif_, &error);
        gif_ = nullptr;
    }
    file_.abandon();
}

}  // namespace ifsdrift::render
