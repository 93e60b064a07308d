// Any sequence of port writes, display-memory reads and writes of every width
// at any offset, block stores and video BIOS calls. Checks that
// - every access stays within its planes (ASan and the library's bounds checks)
//   and on the bytes it addresses, in the planes the Map Mask enables;
// - a wide access or a block store does exactly what its bytes, one at a
//   time in ascending order, would do (which also checks any fast path);
// - the display's set-up and uploads still show exactly what was uploaded,
//   whatever state the adapter was left in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "display/display.hpp"
#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

namespace {

using namespace ifsdrift;

// The checks are left out of the fuzzer's coverage: their loops over every
// pixel would only slow it down.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

constexpr int max_operations = 48;
constexpr std::size_t max_block_bytes = pc::plane_bytes + 1024;  // long enough to wrap round a plane

class input_reader {
public:
    input_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | std::uint32_t{u16()} << 16; }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(at_, size_));
        const std::span<const std::uint8_t> out(data_ + at_, n);
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_vga_adapter: %s\n", what);
    std::abort();
}

// Bytes from a seed, so that a few input bytes can stand for a long block.
NOT_COVERED void fill_pattern(std::span<std::uint8_t> out, std::uint32_t seed) {
    std::uint32_t state = seed | 1;
    for (std::uint8_t& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
}

NOT_COVERED bool same_state(const pc::vga_adapter& a, const pc::vga_adapter& b) {
    for (int p = 0; p < pc::plane_count; ++p) {
        if (std::memcmp(a.plane(p).data(), b.plane(p).data(), pc::plane_bytes) != 0) return false;
    }
    return a.latches() == b.latches() && a.current_mode() == b.current_mode();
}

using planes_copy = std::array<std::array<std::uint8_t, pc::plane_bytes>, pc::plane_count>;

NOT_COVERED void copy_planes(const pc::vga_adapter& vga, planes_copy& out) {
    for (int p = 0; p < pc::plane_count; ++p) std::memcpy(out[p].data(), vga.plane(p).data(), pc::plane_bytes);
}

// Only the bytes at offset ... offset + count - 1 (wrapping round the plane) of
// the planes that the Map Mask enabled may have changed.
NOT_COVERED void check_touched_only(const pc::vga_adapter& vga, const planes_copy& before, std::uint32_t offset,
                        std::size_t count, std::uint8_t map_mask) {
    const std::size_t first = offset & (pc::plane_bytes - 1);
    const std::size_t end = first + count;
    for (int p = 0; p < pc::plane_count; ++p) {
        const std::uint8_t* now = vga.plane(p).data();
        const std::uint8_t* was = before[p].data();
        const bool enabled = (map_mask >> p) & 1;
        bool same = true;
        if (!enabled || count == 0) {
            same = std::memcmp(now, was, pc::plane_bytes) == 0;
        } else if (count >= pc::plane_bytes) {
            same = true;
        } else if (end <= pc::plane_bytes) {
            same = std::memcmp(now, was, first) == 0 && std::memcmp(now + end, was + end, pc::plane_bytes - end) == 0;
        } else {
            const std::size_t wrapped_end = end - pc::plane_bytes;
            same = std::memcmp(now + wrapped_end, was + wrapped_end, first - wrapped_end) == 0;
        }
        if (!same) fail("a write changed plane bytes outside what it addresses");
    }
}

// The display's own start-up and three uploads, then the screen must show
// exactly the uploaded buffers in the program's palette (scan-out checked
// once per input: it depends only on the planes).
NOT_COVERED void check_display_shows_upload(pc::machine& pc, std::uint32_t seed, bool scan_out) {
    static std::array<std::array<std::uint8_t, pc::screen_plane_bytes>, 3> buffers;
    for (std::size_t k = 0; k < buffers.size(); ++k) fill_pattern(buffers[k], seed + static_cast<std::uint32_t>(k));
    display_open(pc);
    display_set_palette(pc);
    for (int plane = 2; plane >= 0; --plane) display_upload(pc, plane, buffers[static_cast<std::size_t>(plane)]);

    if (pc.vga.current_mode() != pc::mode_planar_640x480) fail("display_open left another mode");
    for (int p = 0; p < 3; ++p) {
        if (std::memcmp(pc.vga.plane(p).data(), buffers[static_cast<std::size_t>(p)].data(), pc::screen_plane_bytes) != 0) {
            fail("a plane differs from the buffer uploaded to it");
        }
    }
    static const std::array<std::uint8_t, pc::screen_plane_bytes> zeros{};
    if (std::memcmp(pc.vga.plane(3).data(), zeros.data(), pc::screen_plane_bytes) != 0) fail("plane 3 is not clear");
    for (int i = 0; i < 8; ++i) {
        if (pc.vga.index_rgb(i) != pc::rgbrgb_to_rgb(palette_table[static_cast<std::size_t>(i)])) {
            fail("a palette register is not the program's");
        }
    }
    if (!scan_out) return;
    // Raw pointers in the loops below: the bounds-checked operator[] would be
    // a call per pixel under the sanitizers.
    static std::array<std::uint8_t, pc::screen_pixels> indices;
    pc::scan_out_indices(pc.vga, indices);
    const std::uint8_t* const plane_data[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
    const std::uint8_t* const index = indices.data();
    for (std::size_t pixel = 0; pixel < pc::screen_pixels; ++pixel) {
        const std::size_t offset = pixel / 8;
        const int bit = 7 - static_cast<int>(pixel % 8);
        const int expected = ((plane_data[0][offset] >> bit) & 1) | ((plane_data[1][offset] >> bit) & 1) << 1 |
                             ((plane_data[2][offset] >> bit) & 1) << 2;
        if (index[pixel] != expected) fail("scan-out differs from the uploaded buffers");
    }
}

constexpr std::array<std::uint16_t, 4> register_ports = {pc::sequencer_index_port, pc::sequencer_data_port,
                                                          pc::graphics_index_port, pc::graphics_data_port};

std::uint16_t choose_port(input_reader& in) {
    const std::uint8_t choice = in.u8();
    return choice < 224 ? register_ports[choice & 3] : in.u16();
}

std::uint16_t choose_bios_function(input_reader& in) {
    static constexpr std::array<std::uint16_t, 6> known = {0x0012, 0x0003, 0x1002, 0x0092, 0x0083, 0x0013};
    const std::uint8_t choice = in.u8();
    return choice < 192 ? known[choice % known.size()] : in.u16();
}

void run_operation(pc::machine& pc, input_reader& in, planes_copy& before) {
    pc::vga_adapter& vga = pc.vga;
    const std::uint8_t map_mask = vga.sequencer_register(pc::sequencer::map_mask) & 0x0F;
    switch (in.u8() % 11) {
    case 0: {
        const std::uint16_t port = choose_port(in);
        copy_planes(vga, before);
        vga.out8(port, in.u8());
        check_touched_only(vga, before, 0, 0, 0);  // a register write leaves display memory alone
        break;
    }
    case 1: {
        const std::uint16_t port = choose_port(in);
        const std::uint16_t value = in.u16();
        pc::vga_adapter reference = vga;
        copy_planes(vga, before);
        vga.out16(port, value);
        check_touched_only(vga, before, 0, 0, 0);
        reference.out8(port, static_cast<std::uint8_t>(value));
        reference.out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
        for (int i = 0; i < pc::graphics::register_count; ++i) {
            if (vga.graphics_register(i) != reference.graphics_register(i)) fail("out16 is not two out8");
        }
        for (int i = 0; i < pc::sequencer::register_count; ++i) {
            if (vga.sequencer_register(i) != reference.sequencer_register(i)) fail("out16 is not two out8");
        }
        break;
    }
    case 2: {
        const std::uint32_t offset = in.u32();
        copy_planes(vga, before);
        vga.write8(offset, in.u8());
        check_touched_only(vga, before, offset, 1, map_mask);
        break;
    }
    case 3:
    case 4: {
        const bool wide = in.u8() & 1;
        const std::uint32_t offset = in.u32();
        const std::uint32_t value = in.u32();
        const int bytes = wide ? 4 : 2;
        pc::vga_adapter reference = vga;
        copy_planes(vga, before);
        if (wide) vga.write32(offset, value);
        else vga.write16(offset, static_cast<std::uint16_t>(value));
        for (int i = 0; i < bytes; ++i) reference.write8(offset + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value >> (8 * i)));
        check_touched_only(vga, before, offset, static_cast<std::size_t>(bytes), map_mask);
        if (!same_state(vga, reference)) fail("a wide write is not its bytes in ascending order");
        break;
    }
    case 5: {
        const std::uint8_t width = in.u8() % 3;
        const std::uint32_t offset = in.u32();
        pc::vga_adapter reference = vga;
        copy_planes(vga, before);
        std::uint32_t value = 0;
        if (width == 0) value = vga.read8(offset);
        else if (width == 1) value = vga.read16(offset);
        else value = vga.read32(offset);
        std::uint32_t expected = 0;
        for (int i = 0; i < (1 << width); ++i) expected |= std::uint32_t{reference.read8(offset + static_cast<std::uint32_t>(i))} << (8 * i);
        check_touched_only(vga, before, 0, 0, 0);
        if (value != expected || !same_state(vga, reference)) fail("a wide read is not its bytes in ascending order");
        break;
    }
    case 6: {
        const std::uint32_t offset = in.u32();
        const std::uint32_t value = in.u32();
        const std::size_t count = in.u16() % (max_block_bytes / 4);
        pc::vga_adapter reference = vga;
        copy_planes(vga, before);
        vga.fill32(offset, value, count);
        for (std::size_t i = 0; i < 4 * count; ++i) {
            reference.write8(offset + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value >> (8 * (i % 4))));
        }
        check_touched_only(vga, before, offset, 4 * count, map_mask);
        if (!same_state(vga, reference)) fail("fill32 is not its bytes in ascending order");
        break;
    }
    case 7: {
        static std::vector<std::uint8_t> block(max_block_bytes);
        const std::uint32_t offset = in.u32();
        const std::size_t count = (in.u16() | static_cast<std::size_t>(in.u8() & 1) << 16) % (max_block_bytes + 1);
        fill_pattern(std::span(block).first(count), in.u32());
        pc::vga_adapter reference = vga;
        copy_planes(vga, before);
        vga.copy32(offset, std::span<const std::uint8_t>(block.data(), count));
        for (std::size_t i = 0; i < count; ++i) reference.write8(offset + static_cast<std::uint32_t>(i), block[i]);
        check_touched_only(vga, before, offset, count, map_mask);
        if (!same_state(vga, reference)) fail("copy32 is not its bytes in ascending order");
        break;
    }
    case 8: {
        const std::uint16_t ax = choose_bios_function(in);
        const std::span<const std::uint8_t> block = in.bytes(in.u8() % 24);
        pc.bios.int10(ax, block);
        break;
    }
    case 9:
        check_display_shows_upload(pc, in.u32(), false);
        break;
    case 10: {
        // The upload on its own, from whatever state the adapter is in: it
        // must not reach outside the 38,400 bytes of the planes it enables.
        static std::array<std::uint8_t, pc::screen_plane_bytes> buffer;
        const int plane = in.u8() & 3;
        fill_pattern(buffer, in.u32());
        copy_planes(vga, before);
        display_upload(pc, plane, buffer);
        check_touched_only(vga, before, 0, pc::screen_plane_bytes, vga.sequencer_register(pc::sequencer::map_mask) & 0x0F);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto before = std::make_unique<planes_copy>();
    auto pc = std::make_unique<pc::machine>();
    input_reader in(data, size);
    for (int n = 0; n < max_operations && !in.empty(); ++n) run_operation(*pc, in, *before);
    check_display_shows_upload(*pc, static_cast<std::uint32_t>(size), true);
    return 0;
}
