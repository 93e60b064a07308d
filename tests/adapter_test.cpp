// The emulated VGA adapter against a plain bit-by-bit model of its write path,
// its reads, mode sets, the palette and scan-out.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "machine/machine.hpp"
#include "machine/scan_out.hpp"

namespace pc = ifsdrift::pc;

namespace {

// Checks the adapter from outside, through port writes, window accesses and interrupt 10h, then
// looks at its planes, latches and registers. One register state travels as a struct:
// load_registers programs it into an adapter, while model_bit works out the same write
// independently. The block-path tests compare two machines with identical set-up instead. Order
// matters throughout: a mode set clears the planes, and filling planes reprograms the write
// registers, so the state under test is loaded last, just before the write.
struct registers {
    int write_mode;
    int function;  // 0 replace, 1 AND, 2 OR, 3 XOR
    int rotate;
    int map_mask;
    int set_reset;
    int enable_set_reset;
    int bit_mask;
};

// One bit of one plane after a CPU write, worked out from the register
// descriptions one bit at a time.
int model_bit(const registers& r, int plane, int bit, std::uint8_t data, std::uint32_t latches) {
    // Byte p of the latch word belongs to plane p, so plane 2, bit 3 is bit 19 of the word.
    const int latch = (latches >> (8 * plane + bit)) & 1;
    // Rotates right by putting the bits shifted out back in at the top: 0x96 by 3 is 0x12 | 0xC0 =
    // 0xD2. A count of 0 shifts left by 8, which the cast to eight bits drops, so the data stays
    // as it was.
    const std::uint8_t rotated = static_cast<std::uint8_t>((data >> r.rotate) | (data << (8 - r.rotate)));
    const int data_bit = (rotated >> bit) & 1;
    const int sr = (r.set_reset >> plane) & 1;
    int input = 0;
    int mask = (r.bit_mask >> bit) & 1;
    switch (r.write_mode) {
    case 0: input = ((r.enable_set_reset >> plane) & 1) ? sr : data_bit; break;
    // Returns before the logical function and the bit mask, neither of which affects a latch copy.
    case 1: return latch;
    // The data byte is a colour here: its bit number `plane` fills all eight bits of that plane,
    // and the rotate count plays no part.
    case 2: input = (data >> plane) & 1; break;
    // The rotated data narrows the bit mask instead of supplying pixels, and set/reset is used
    // without asking enable_set_reset. With bit mask 0xF0 and rotated data 0x3C, only bits 4 and 5
    // can differ from the latch.
    case 3: input = sr; mask &= data_bit; break;
    }
    int result = input;
    switch (r.function) {
    case 1: result = input & latch; break;
    case 2: result = input | latch; break;
    case 3: result = input ^ latch; break;
    }
    // A masked-out bit comes from the latch, not from what memory held. The map mask is not
    // applied here, so the caller keeps the old bit of a disabled plane.
    return mask ? result : latch;
}

// Runs between loading the latches and the write under test, so the tests count on port writes
// leaving the latches alone. The shift binds tighter than the OR: write mode 3 goes out as 0x0305,
// which also puts read mode back to 0.
void load_registers(pc::vga_adapter& vga, const registers& r) {
    vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x05 | r.write_mode << 8));
    // The count takes bits 0-2 and the function bits 3-4: rotate 3 with OR is 0x13, sent as
    // 0x1303.
    vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x03 | (r.rotate | r.function << 3) << 8));
    vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x00 | r.set_reset << 8));
    vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x01 | r.enable_set_reset << 8));
    vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x08 | r.bit_mask << 8));
    vga.out16(pc::sequencer_index_port, static_cast<std::uint16_t>(0x02 | r.map_mask << 8));
}

// Puts the given bytes into the four planes at one offset and loads them into
// the latches with a read, using only port writes and memory accesses.
void set_planes_and_latch(pc::vga_adapter& vga, std::uint32_t offset, std::uint32_t planes) {
    // These four settings let a CPU byte reach its plane unchanged, whatever state an earlier
    // round left behind.
    vga.out16(pc::graphics_index_port, 0x0005);  // write mode 0
    vga.out16(pc::graphics_index_port, 0x0003);  // no rotation, replace
    vga.out16(pc::graphics_index_port, 0x0001);  // no set/reset
    vga.out16(pc::graphics_index_port, 0xFF08);  // all bits
    for (int p = 0; p < 4; ++p) {
        // Enables one plane at a time, as a CPU byte goes to all enabled planes at once. For
        // 0x44332211, plane 2 gets 0x33. The loop ends with only plane 3 enabled, so a caller that
        // goes on writing must set the map mask again.
        vga.out16(pc::sequencer_index_port, static_cast<std::uint16_t>(0x02 | (1 << p) << 8));
        vga.write8(offset, static_cast<std::uint8_t>(planes >> (8 * p)));
    }
    // Done for its side effect of loading the latches from all four planes; the byte returned does
    // not matter.
    static_cast<void>(vga.read8(offset));
}

class adapter : public ::testing::Test {
protected:
    // Must stay declared before `vga`, which binds to it during construction. It lives on the heap
    // because the adapter's planes alone take 256 KiB. GoogleTest builds a new fixture for each
    // test, so no state carries over.
    std::unique_ptr<pc::machine> machine = std::make_unique<pc::machine>();
    pc::vga_adapter& vga = machine->vga;
};

TEST_F(adapter, write_modes_match_the_bit_model_over_all_register_values) {
    vga.set_mode(pc::mode_planar_640x480);
    const std::array<std::uint32_t, 3> latch_patterns = {0x00000000u, 0xFFFFFFFFu, 0x3CA5F00Fu};
    const std::array<std::uint8_t, 3> data_values = {0x00, 0xFF, 0x96};
    const std::array<int, 3> bit_masks = {0xFF, 0x00, 0x5A};
    // The latches are loaded from one offset and the write goes to another, so latch contents and
    // old memory can be told apart.
    const std::uint32_t latch_at = 100;
    const std::uint32_t write_at = 200;
    std::size_t mismatches = 0;
    // Registers that a mode ignores are not run through all their values: modes 1 and 2 see rotate
    // 0 only, as the step of 8 ends the loop, and outside mode 0 the enable register takes just 0
    // and 15.
    for (int mode = 0; mode < 4; ++mode)
    for (int function = 0; function < 4; ++function)
    for (int rotate = 0; rotate < 8; rotate += (mode == 1 || mode == 2) ? 8 : 1)
    for (int map_mask = 0; map_mask < 16; ++map_mask)
    for (int set_reset = 0; set_reset < 16; ++set_reset)
    for (int esr = 0; esr < 16; esr += (mode == 0) ? 1 : 15)
    for (int bit_mask : bit_masks)
    for (std::uint32_t latches : latch_patterns)
    for (std::uint8_t data : data_values) {
        const registers r{mode, function, rotate, map_mask, set_reset, esr, bit_mask};
        // No byte of the constant is zero, so each plane's old byte differs from its latch. With
        // latches of 0, plane 3 holds 0x81, and a disabled plane that took the latch would show up
        // as 0.
        const std::uint32_t before = 0x81C3E7FFu ^ latches;  // what the target byte held
        set_planes_and_latch(vga, write_at, before);
        // Must follow the call for write_at, because the latches keep the last byte read.
        set_planes_and_latch(vga, latch_at, latches);
        load_registers(vga, r);
        vga.write8(write_at, data);
        for (int p = 0; p < 4; ++p) {
            int expected = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int old_bit = (before >> (8 * p + bit)) & 1;
                const int bit_value = (map_mask >> p) & 1 ? model_bit(r, p, bit, data, latches) : old_bit;
                expected |= bit_value << bit;
            }
            // The counter rises only on a mismatch, and the first ten are printed; the check after
            // the loops still sees the full count.
            if (vga.plane(p)[write_at] != expected && mismatches++ < 10) {
                ADD_FAILURE() << "mode " << mode << " function " << function << " rotate " << rotate
                              << " map mask " << map_mask << " set/reset " << set_reset << " enable " << esr
                              << " bit mask " << bit_mask << " latches " << std::hex << latches << " data "
                              << int{data} << " plane " << p << ": got " << int{vga.plane(p)[write_at]}
                              << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Register states on both sides of the block paths' shortcuts.
constexpr registers shortcut_states[] = {
    {3, 2, 0, 0x4, 0xF, 0xF, 0xFF}, {0, 0, 0, 0xB, 0x0, 0x0, 0xFF}, {3, 1, 0, 0x2, 0xF, 0x0, 0xFF},
    {0, 2, 3, 0xF, 0x5, 0x3, 0xF0}, {3, 2, 0, 0x1, 0x0, 0xF, 0xFF}, {0, 3, 0, 0xF, 0x0, 0x0, 0xFF},
    {0, 1, 0, 0xF, 0x0, 0x0, 0xFF}, {3, 3, 0, 0xF, 0xF, 0x0, 0xFF}, {2, 0, 0, 0xF, 0x0, 0x0, 0xFF},
    {2, 3, 0, 0x7, 0x0, 0x0, 0x3C}, {1, 0, 0, 0xD, 0x0, 0x0, 0xFF}};

// Two machines go through the same set-up, then one takes the fill and the other the equivalent
// word writes. The mode set at the start of a round clears what the previous one drew.
TEST_F(adapter, string_fill_lands_as_word_writes_would) {
    auto reference = std::make_unique<pc::machine>();
    for (const registers& r : shortcut_states) {
        for (std::uint32_t latches : {0u, 0x00FF0000u}) {
            // One byte repeated (the shortcut), and four different bytes; the
            // last fill runs to the end of the window and wraps.
            for (const auto& [offset, value, count] : {std::tuple{1000u, 0x5A5A5A5Au, 40u}, std::tuple{0u, 0u, 9600u},
                                                       std::tuple{2000u, 0x04030201u, 40u},
                                                       std::tuple{static_cast<std::uint32_t>(pc::window_bytes - 8), 0x0F0F0F0Fu, 4u}}) {
                for (pc::vga_adapter* v : {&vga, &reference->vga}) {
                    v->set_mode(pc::mode_planar_640x480);
                    set_planes_and_latch(*v, 0, latches);
                    // Offset 1001 lies inside the fill that starts at 1000, and not on its first
                    // byte, so that fill meets old contents that differ from plane to plane.
                    set_planes_and_latch(*v, 1001, 0x11223344u);
                    load_registers(*v, r);
                }
                vga.fill32(offset, value, count);
                // For the fill that starts 8 bytes before the end of the window, words 2 and 3
                // fall past it and wrap to offsets 0 to 7. The count of 9600 words covers the
                // 38400 visible bytes of a plane.
                for (std::uint32_t i = 0; i < count; ++i) reference->vga.write32(offset + 4 * i, value);
                // A fill has to advance the counter by as much as the separate writes do, not
                // merely change it.
                EXPECT_EQ(vga.generation(), reference->vga.generation());
                for (int p = 0; p < 4; ++p) {
                    // Compares the full 64 KiB of a plane, so a write outside the filled range
                    // fails too.
                    ASSERT_TRUE(std::equal(vga.plane(p).begin(), vga.plane(p).end(), reference->vga.plane(p).begin()))
                        << "mode " << r.write_mode << " map mask " << r.map_mask << " latches " << latches
                        << " value " << value << " plane " << p;
                }
            }
        }
    }
}

TEST_F(adapter, block_copy_lands_as_byte_writes_would) {
    // The block path must equal the byte path in every register state,
    // whether or not it takes its shortcut.
    std::vector<std::uint8_t> bytes(64);
    // 37 is odd, so the 64 bytes are all different (11, 48, 85 and so on) and a swapped or
    // repeated byte shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto reference = std::make_unique<pc::machine>();
    for (const registers& r : shortcut_states) {
        for (std::uint32_t latches : {0u, 0x00FF0000u}) {
            for (pc::vga_adapter* v : {&vga, &reference->vga}) {
                v->set_mode(pc::mode_planar_640x480);
                // Either all latches are zero or plane 2 alone holds 0xFF, which matters to the
                // states that combine with the latch or copy it.
                set_planes_and_latch(*v, 0, latches);
                load_registers(*v, r);
            }
            vga.copy32(1000, bytes);
            for (std::size_t i = 0; i < bytes.size(); ++i) reference->vga.write8(1000 + static_cast<std::uint32_t>(i), bytes[i]);
            for (int p = 0; p < 4; ++p) {
                ASSERT_TRUE(std::equal(vga.plane(p).begin(), vga.plane(p).end(), reference->vga.plane(p).begin()))
                    << "mode " << r.write_mode << " map mask " << r.map_mask << " latches " << latches << " plane " << p;
            }
        }
    }
}

TEST_F(adapter, reads_load_latches_and_return_the_selected_plane) {
    vga.set_mode(pc::mode_planar_640x480);
    set_planes_and_latch(vga, 0x1234, 0x44332211u);
    set_planes_and_latch(vga, 0x1235, 0x88776655u);
    for (int p = 0; p < 4; ++p) {
        vga.out16(pc::graphics_index_port, static_cast<std::uint16_t>(0x04 | p << 8));
        // Plane p holds byte p of the word stored, so plane 2 returns 0x33.
        EXPECT_EQ(vga.read8(0x1234), 0x11 * (p + 1)) << "plane " << p;
        // The latches take all four planes, whichever plane is selected for the CPU.
        EXPECT_EQ(vga.latches(), 0x44332211u);
        // Wider reads are byte reads in ascending order; the last one sets the latches.
        EXPECT_EQ(vga.read16(0x1234), (0x11 * (p + 1)) | (0x55 + 0x11 * p) << 8);
        EXPECT_EQ(vga.latches(), 0x88776655u);
    }
    // The upper half of the 128 KiB window aliases onto the planes.
    vga.out16(pc::graphics_index_port, 0x0004);
    // 0x11234 drops to 0x1234 within a plane, and plane 0 is selected again.
    EXPECT_EQ(vga.read8(0x1234 + 0x10000), 0x11);
}

TEST_F(adapter, read_mode_1_compares_colours) {
    vga.set_mode(pc::mode_planar_640x480);
    // Pixel colours of one byte, left to right: 0 5 5 7 15 5 0 1.
    const std::array<int, 8> colours = {0, 5, 5, 7, 15, 5, 0, 1};
    // The leftmost pixel is bit 7 of a plane byte. Plane 0 is set for the six odd colours, which
    // makes its byte 0x7D.
    std::uint32_t planes = 0;
    for (int pixel = 0; pixel < 8; ++pixel)
        for (int p = 0; p < 4; ++p)
            if (colours[pixel] >> p & 1) planes |= 1u << (8 * p + 7 - pixel);
    // Comes before the read mode is chosen, because it writes the mode register and would put read
    // mode 0 back.
    set_planes_and_latch(vga, 10, planes);
    vga.out16(pc::graphics_index_port, 0x0805);  // read mode 1
    vga.out16(pc::graphics_index_port, 0x0502);  // compare with colour 5
    vga.out16(pc::graphics_index_port, 0x0F07);  // all planes count
    // A one marks a matching pixel: pixels 1, 2 and 5 have colour 5, which are bits 6, 5 and 2.
    EXPECT_EQ(vga.read8(10), 0b01100100);
    vga.out16(pc::graphics_index_port, 0x0707);  // plane 3 does not count: 15 matches 7
    vga.out16(pc::graphics_index_port, 0x0702);
    // Pixels 3 and 4, colours 7 and 15, agree in planes 0 to 2 and give bits 4 and 3.
    EXPECT_EQ(vga.read8(10), 0b00011000);
}

TEST_F(adapter, wide_writes_are_byte_writes_in_ascending_order) {
    vga.set_mode(pc::mode_planar_640x480);  // write mode 0, all planes, all bits
    vga.write32(0x20, 0x44332211u);
    vga.write16(0x30, 0xBBAAu);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(vga.plane(p)[0x20], 0x11);
        EXPECT_EQ(vga.plane(p)[0x23], 0x44);
        EXPECT_EQ(vga.plane(p)[0x30], 0xAA);
        EXPECT_EQ(vga.plane(p)[0x31], 0xBB);
    }
    // A word at the very end of the window wraps, never leaving the planes.
    vga.write32(pc::window_bytes - 2, 0xDDCCBBAAu);
    // The word starts at 0x1FFFE: 0xAA and 0xBB fill the last two bytes of the plane, and 0xCC
    // goes on at offset 0.
    EXPECT_EQ(vga.plane(0)[0xFFFF], 0xBB);
    EXPECT_EQ(vga.plane(0)[0x0000], 0xCC);
}

TEST_F(adapter, mode_set_leaves_the_documented_registers) {
    vga.set_mode(pc::mode_planar_640x480);
    // Dirties a plane byte and three registers, so the checks below prove a reset and not just
    // untouched defaults.
    vga.write8(5, 0xFF);
    vga.out16(pc::graphics_index_port, 0x1003);
    vga.out16(pc::graphics_index_port, 0x0F08);
    vga.out16(pc::sequencer_index_port, 0x0302);
    // AL bit 7 is clear, so this mode set also clears the planes, which the check of offset 5
    // relies on.
    machine->bios.int10(0x0012);
    EXPECT_EQ(vga.current_mode(), 0x12);
    EXPECT_EQ(vga.graphics_register(pc::graphics::bit_mask), 0xFF);
    EXPECT_EQ(vga.sequencer_register(pc::sequencer::map_mask), 0x0F);
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(vga.graphics_register(index), 0) << index;
    EXPECT_EQ(vga.plane(0)[5], 0);
    EXPECT_EQ(vga.latches(), 0u);
    machine->bios.int10(0x0003);
    EXPECT_EQ(vga.current_mode(), 0x03);
    machine->bios.int10(0x0042);  // not a mode this adapter has: ignored
    EXPECT_EQ(vga.current_mode(), 0x03);
}

TEST_F(adapter, palette_block_sets_registers_and_border_as_six_bits) {
    std::array<std::uint8_t, 17> block{};
    // Sets the two top bits, which must not survive: the last byte, 0xD0, becomes border 16.
    for (int i = 0; i < 17; ++i) block[i] = static_cast<std::uint8_t>(0xC0 | i);
    machine->bios.int10(0x1002, block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(vga.palette_register(i), i);
    EXPECT_EQ(vga.border(), 16);
    // The size is checked before the first register is written, so a block without its border byte
    // changes nothing.
    machine->bios.int10(0x1002, std::span<const std::uint8_t>(block.data(), 16));  // short block: ignored
    EXPECT_EQ(vga.border(), 16);
}

// Bits 0-2 add 170 to blue, green and red, and bits 3-5 add 85 in the same order. 0x16 has bits 1,
// 2 and 4: red 170, green 170 + 85 = 255, blue 0.
TEST(rgbrgb, each_bit_adds_its_share_of_one_gun) {
    struct row { std::uint8_t value; std::array<std::uint8_t, 3> rgb; };
    const row rows[] = {
        {0x00, {0, 0, 0}},     {0x01, {0, 0, 170}},   {0x02, {0, 170, 0}},     {0x04, {170, 0, 0}},
        {0x08, {0, 0, 85}},    {0x10, {0, 85, 0}},    {0x20, {85, 0, 0}},      {0x3F, {255, 255, 255}},
        {0x16, {170, 255, 0}}, {0x2B, {85, 170, 255}}, {0x14, {170, 85, 0}},
    };
    for (const row& r : rows) EXPECT_EQ(pc::rgbrgb_to_rgb(r.value), r.rgb) << int{r.value};
}

TEST_F(adapter, scan_out_reads_four_planes_leftmost_bit_first) {
    vga.set_mode(pc::mode_planar_640x480);
    // Offset 80 * 2 + 1 is pixels 8 ... 15 of row 2.
    set_planes_and_latch(vga, 161, 0x0FFF0080u);  // pixel 8: colour 1 | 4, pixels 9-11: 4, 12-15: 4 | 8
    std::vector<std::uint8_t> indices(pc::screen_pixels);
    pc::scan_out_indices(vga, std::span<std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels));
    // Pixel 1288 is byte 161 times 8, the first pixel of the byte filled above.
    const std::size_t first = 2 * 640 + 8;
    const std::array<int, 8> expected = {5, 4, 4, 4, 12, 12, 12, 12};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(indices[first + i], expected[i]) << i;
    // The neighbouring bytes were cleared by the mode set, so a pixel shifted across a byte
    // boundary would show in one of these two checks.
    EXPECT_EQ(indices[first - 1], 0);
    EXPECT_EQ(indices[first + 8], 0);
}

}  // namespace
