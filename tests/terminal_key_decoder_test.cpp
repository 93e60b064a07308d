// The terminal's key bytes as PC keystrokes.
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>
#include <string>
#include <vector>

#include "hosts/terminal/key_decoder.hpp"
#include "machine/keyboard.hpp"

namespace ifsdrift::terminal {
namespace {

using pc::keystroke;

// The scan codes of the PC keys, by name.
namespace scan {
// Taken from the machine's own table, so these expectations follow it; the numbers written out in
// the cases below do not, and pin their codes down.
const std::uint8_t space = pc::scan_code(pc::key::space), enter = pc::scan_code(pc::key::enter),
                   tab = pc::scan_code(pc::key::tab), backspace = pc::scan_code(pc::key::backspace),
                   escape = pc::scan_code(pc::key::escape), up = pc::scan_code(pc::key::up),
                   down = pc::scan_code(pc::key::down), left = pc::scan_code(pc::key::left),
                   right = pc::scan_code(pc::key::right), home = pc::scan_code(pc::key::home),
                   end = pc::scan_code(pc::key::end), insert = pc::scan_code(pc::key::insert),
                   del = pc::scan_code(pc::key::del), page_up = pc::scan_code(pc::key::page_up),
                   page_down = pc::scan_code(pc::key::page_down);
// Counts from 1, as the keys are labelled: function_key(5) is F5. The code is that of the key
// alone; with Shift, Ctrl or Alt the cases expect other numbers, such as 0x62 for Ctrl+F5.
std::uint8_t function_key(int n) { return pc::scan_code(pc::function_key(n)); }
}  // namespace scan

// One row of the table: the bytes go to decode_keys together with settled, and both the keys and
// the number of bytes it did not consume have to match.
struct decoder_case {
    const char* name;
    // A std::string and not a C string, because a NUL is a valid input byte: the Ctrl-@ case is
    // built with an explicit length of 1.
    std::string bytes;
    // True when the wait for further bytes is over. The same bytes can then mean something else: a
    // lone Esc stays unconsumed while false and is the Esc key when true.
    bool settled;
    std::vector<keystroke> keys;
    std::size_t left_over;  // bytes not consumed: an unfinished sequence
};

// The scan code is 0 by default, which is what the decoder is expected to give for plain printable
// characters and bytes above ASCII. Space, Enter, Tab, Backspace, Esc and the Ctrl keys carry one,
// so their rows name it.
constexpr keystroke key(std::uint8_t character, std::uint8_t scan_code = 0) { return {character, scan_code}; }
// For keys without a character, such as the cursor keys and Alt combinations: the character is 0
// and the scan code alone tells them apart.
constexpr keystroke extended(std::uint8_t scan_code) { return {0, scan_code}; }
// Gives scan code 0 throughout, so it suits letters, digits and punctuation but not a space, whose
// keystroke is expected with its scan code.
std::vector<keystroke> text(std::string_view characters) {
    std::vector<keystroke> keys;
    for (const char c : characters) keys.push_back(key(static_cast<std::uint8_t>(c)));
    return keys;
}
// Lists of keys joined, for the longer cases.
std::vector<keystroke> then(std::vector<keystroke> first, const std::vector<keystroke>& second) {
    // first is taken by value and extended, so calls can be nested to join three lists, as the
    // rows on broken-off strings do.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
namespace alt {  // Esc and a byte as a terminal sends Alt: the BIOS's Alt keystrokes
// These are scan codes, not characters: 0x1B here is the ] key, not the Esc byte. Letters and most
// symbols keep the code of their key under Alt, but digits and minus get another: 6 is 0x07 with
// Ctrl and 0x7D with Alt, minus 0x0C and 0x82.
constexpr keystroke right_bracket = extended(0x1B), minus = extended(0x82), digit_6 = extended(0x7D), p = extended(0x19),
                    x = extended(0x2D), backslash = extended(0x2B);
}  // namespace alt

// A literal is split where a hex digit follows an \x escape: "\x07e" would be read as the single
// byte 0x7E. The second parameter of a modified key is 1 plus Shift 1, Alt 2 and Ctrl 4, so 1;5D
// is Ctrl+Left (0x73), and 1;7C, Ctrl and Alt together, is expected as Alt+Right (0x9D). For
// left_over, count from the start of the unfinished sequence: "ab", Esc, "[1;" has six bytes, of
// which the two letters are consumed and four wait.
const decoder_case decoder_cases[] = {
    {"printable bytes as they are", "eQ3x", false, {key('e'), key('Q'), key('3'), key('x')}, 0},
    {"space, enter, tab", " \r\t", false, {key(' ', scan::space), key(13, scan::enter), key(9, scan::tab)}, 0},
    {"DEL and Ctrl-H are Backspace", "\x7f\x08", false, {key(8, scan::backspace), key(8, scan::backspace)}, 0},
    {"Ctrl-C is the byte 3 on the C key", "\x03", false, {key(3, 0x2E)}, 0},
    {"Ctrl and a letter on that letter's key", "\x01\x0a\x18\x1a", false,
     {key(0x01, 0x1E), key(0x0A, 0x24), key(0x18, 0x2D), key(0x1A, 0x2C)}, 0},
    {"Ctrl and the symbol keys", "\x1c\x1d\x1e\x1f", false,
     {key(0x1C, 0x2B), key(0x1D, 0x1B), key(0x1E, 0x07), key(0x1F, 0x0C)}, 0},
    {"bytes above ASCII pass through", "\xc3\xa9", false, {key(0xC3), key(0xA9)}, 0},
    {"cursor keys, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", false,
     {extended(scan::up), extended(scan::down), extended(scan::right), extended(scan::left)}, 0},
    {"cursor keys, SS3 (application mode)", "\x1bOA\x1bOD", false, {extended(scan::up), extended(scan::left)}, 0},
    {"Home and End, three forms", "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~\x1b[7~\x1b[8~", false,
     {extended(scan::home), extended(scan::end), extended(scan::home), extended(scan::home), extended(scan::end),
      extended(scan::home), extended(scan::end)},
     0},
    {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
     {extended(scan::insert), extended(scan::del), extended(scan::page_up), extended(scan::page_down)}, 0},
    {"F1-F4, SS3 and CSI", "\x1bOP\x1bOS\x1b[11~\x1b[14~", false,
     {extended(scan::function_key(1)), extended(scan::function_key(4)), extended(scan::function_key(1)),
      extended(scan::function_key(4))},
     0},
    {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", false,
     {extended(scan::function_key(5)), extended(scan::function_key(6)), extended(scan::function_key(10)),
      extended(scan::function_key(11)), extended(scan::function_key(12))},
     0},
    {"the Linux console's F1 and F5", "\x1b[[A\x1b[[E", false,
     {extended(scan::function_key(1)), extended(scan::function_key(5))}, 0},
    {"modified cursor keys: Shift, Ctrl, Alt", "\x1b[1;2A\x1b[1;5D\x1b[1;3B\x1b[1;7C", false,
     {extended(scan::up), extended(0x73), extended(0xA0), extended(0x9D)}, 0},
    {"modified function keys", "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[23;2~", false,
     {extended(0x54), extended(0x62), extended(0x8C), extended(0x87)}, 0},
    {"Ctrl+Delete, Alt+PgDn", "\x1b[3;5~\x1b[6;3~", false, {extended(0x93), extended(0xA1)}, 0},
    {"Shift+Tab", "\x1b[Z", false, {extended(scan::tab)}, 0},
    {"Alt+letter and Alt+digit", "\x1bx\x1bQ\x1b" "1\x1b" "0", false,
     {extended(0x2D), extended(0x10), extended(0x78), extended(0x81)}, 0},
    {"a lone Esc waits for what may follow", "\x1b", false, {}, 1},
    {"a lone Esc, settled, is Esc", "\x1b", true, {key(27, scan::escape)}, 0},
    {"Esc Esc: the first is Esc", "\x1b\x1b[A", false, {key(27, scan::escape), extended(scan::up)}, 0},
    {"keys before an unfinished sequence", "ab\x1b[1;", false, {key('a'), key('b')}, 4},
    {"unfinished SS3 waits", "\x1bO", false, {}, 2},
    {"unfinished sequence, settled, is dropped", "\x1b[1;5", true, {}, 0},
    {"unknown CSI final dropped whole", "\x1b[5Xq", false, {key('q')}, 0},
    {"unknown ~ code dropped", "\x1b[99~e", false, {key('e')}, 0},
    {"replies with private markers dropped", "\x1b[?1;2c\x1b[>0;1;2ce", false, {key('e')}, 0},
    {"focus events dropped", "\x1b[I\x1b[O", false, {}, 0},
    {"Alt with a symbol", "\x1b/\x1b;e", false, {extended(0x35), extended(0x27), key('e')}, 0},
    {"Alt with a control byte: Alt wins", "\x1b\x03\x1b\x7f\x1b\r", false, {extended(0x2E), extended(0x0E), extended(0x1C)}, 0},
    {"a sequence broken off by a control byte", "\x1b[1\x03", false, {key(3, 0x2E)}, 0},
    {"too many parameters dropped", "\x1b[1;2;3A", false, {}, 0},
    {"Ctrl-@ is 0 with its scan code", std::string("\0", 1), false, {key(0, 0x03)}, 0},
    // Terminal replies are control strings: dropped whole, ended by ST or BEL.
    {"OSC reply ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\e", false, {key('e')}, 0},
    {"OSC reply ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\x07" "e", false, {key('e')}, 0},
    {"DCS reply", "\x1bP1$r0m\x1b\\e", false, {key('e')}, 0},
    {"DCS reply to a terminfo query", "\x1bP1+r524742=382F382F38\x1b\\e", false, {key('e')}, 0},
    {"APC reply", "\x1b_Gi=31;OK\x1b\\e", false, {key('e')}, 0},
    {"PM string", "\x1b^note\x1b\\e", false, {key('e')}, 0},
    {"SOS string", "\x1bXstart of string\x1b\\e", false, {key('e')}, 0},
    {"replies back to back, keys around them", "q\x1b]11;rgb:0/0/0\x07\x1bP0$r\x1b\\\x1b]52;c;aGk=\x07x", false,
     {key('q'), key('x')}, 0},
    {"a reply's control bytes are part of it", "\x1b]2;a\x03\x0d\x7f\x1b\\", false, {}, 0},
    {"a reply not ended yet waits", "e\x1b]11;rgb:00", false, {key('e')}, 11},
    {"a reply whose ST has begun waits", "\x1bP1$r0m\x1b", false, {}, 8},
    // No reply is typed: a string that did not end within the wait, or ended
    // otherwise than with ST or BEL, was Alt and a key, then keys.
    {"a string not ended past the wait was typed", "e\x1b]11;rgb:00", true,
     then({key('e'), alt::right_bracket}, text("11;rgb:00")), 0},
    {"a string whose ST began, past the wait, was typed", "\x1bP1$r0m\x1b", true,
     then(then({alt::p}, text("1$r0m")), {key(27, scan::escape)}), 0},
    {"Alt+] and Ctrl-C typed at once", "\x1b]\x03", true, {alt::right_bracket, key(3, 0x2E)}, 0},
    {"Alt+_ and keys typed at once", "\x1b_ab", true, then({alt::minus}, text("ab")), 0},
    {"an Esc breaks a string off: typed", "\x1b]11;rgb\x1b[A", false,
     then(then({alt::right_bracket}, text("11;rgb")), {extended(scan::up)}), 0},
    {"CAN breaks a string off: typed", "\x1bPabc\x18" "e", false,
     {alt::p, key('a'), key('b'), key('c'), key(0x18, 0x2D), key('e')}, 0},
    {"SUB breaks a string off: typed", "\x1b_abc\x1a" "e", false,
     {alt::minus, key('a'), key('b'), key('c'), key(0x1A, 0x2C), key('e')}, 0},
    {"a string past its limit was typed, however fast",
     std::string("\x1b]") + std::string(64 * 1024, '1') + "e", false,
     then(then({alt::right_bracket}, std::vector<keystroke>(64 * 1024, key('1'))), {key('e')}), 0},
    {"ST alone is Alt+backslash", "\x1b\\e", false, {alt::backslash, key('e')}, 0},
    // Esc and one byte with nothing after it within the wait: Alt and that key.
    {"ESC O alone, settled, is Alt+O", "\x1bO", true, {extended(0x18)}, 0},
    {"ESC [ alone, settled, is Alt+left bracket", "\x1b[", true, {extended(0x1A)}, 0},
    {"ESC P alone, settled, is Alt+P", "\x1bP", true, {extended(0x19)}, 0},
    {"ESC X alone, settled, is Alt+X", "\x1bX", true, {alt::x}, 0},
    {"ESC ] alone, settled, is Alt+right bracket", "\x1b]", true, {alt::right_bracket}, 0},
    {"ESC _ alone, settled, is Alt+minus", "\x1b_", true, {alt::minus}, 0},
    {"ESC ^ alone, settled, is Alt+6", "\x1b^", true, {alt::digit_6}, 0},
    {"ESC [ alone waits for a CSI", "\x1b[", false, {}, 2},
    {"ESC ] alone waits for an OSC", "\x1b]", false, {}, 2},
    {"keys, then ESC O alone, settled", "ab\x1bO", true, {key('a'), key('b'), extended(0x18)}, 0},
};

class key_decoder : public ::testing::TestWithParam<decoder_case> {};

// Runs once for each row. Keys are compared field by field, so a failure names the key's place and
// whether the character or the scan code is wrong.
TEST_P(key_decoder, decodes) {
    const decoder_case& c = GetParam();
    // Copied by range, so a NUL inside the string is kept and counted.
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    const decoded_keys decoded = decode_keys(bytes, c.settled);
    // Has to stop the test on a mismatch: the loop below indexes both lists up to the expected
    // length.
    ASSERT_EQ(decoded.keys.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ(decoded.keys[i].character, c.keys[i].character) << "key " << i;
        EXPECT_EQ(decoded.keys[i].scan_code, c.keys[i].scan_code) << "key " << i;
    }
    // Dropped sequences count as consumed although they give no key: for the unknown code 99
    // followed by e, one key comes out and nothing is left over.
    EXPECT_EQ(bytes.size() - decoded.consumed, c.left_over);
}

// The names are made from the row descriptions, so a failing row can be found, or run alone, by
// its text.
INSTANTIATE_TEST_SUITE_P(table, key_decoder, ::testing::ValuesIn(decoder_cases),
                         [](const ::testing::TestParamInfo<decoder_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 // Test names take no spaces or punctuation, hence the
                                 // underscores. Two descriptions that differ only in such
                                 // characters would get the same name, which GoogleTest refuses.
                                 // The cast is needed because isalnum is undefined for negative
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Bytes that arrive in two reads, split before whole[split]: the keys of both
// reads and the bytes still left over after the second.
struct two_reads {
    std::vector<keystroke> keys;
    std::size_t left_over = 0;
};

// Acts as a caller that reads twice: it decodes the first piece, keeps the bytes that were not
// consumed, appends the second piece and decodes again. settled_between says whether the wait ran
// out between the reads; the second call is made unsettled, so an unfinished end shows up in
// left_over.
two_reads decode_in_two_reads(const std::string& whole, std::size_t split, bool settled_between) {
    std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(split));
    decoded_keys first = decode_keys(bytes, settled_between);
    // Only the consumed bytes go. Dropping the rest would lose the start of a split sequence, and
    // keeping all of them would give the first keys twice.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first.consumed));
    bytes.insert(bytes.end(), whole.begin() + static_cast<std::ptrdiff_t>(split), whole.end());
    const decoded_keys second = decode_keys(bytes, false);
    first.keys.insert(first.keys.end(), second.keys.begin(), second.keys.end());
    return {first.keys, bytes.size() - second.consumed};
}

// A sequence split over two reads decodes as if it had come whole.
TEST(key_decoder_split, sequence_across_reads) {
    // The letter a, Ctrl+F5 as seven bytes, and b. The letters show that neither neighbour is lost
    // or swallowed.
    const std::string whole = "a\x1b[15;5~b";
    // Splits 1 to 8 of the nine bytes, so neither read is empty. At 2 the first read ends in a
    // bare Esc, which must be held back and not given as the Esc key.
    for (std::size_t split = 1; split < whole.size(); ++split) {
        const two_reads read = decode_in_two_reads(whole, split, false);
        ASSERT_EQ(read.keys.size(), 3u) << "split at " << split;
        // 0x62 is Ctrl+F5; a decoder that forgot the first piece would give the remaining bytes as
        // separate keys or lose the modifier.
        EXPECT_EQ(read.keys[1].scan_code, 0x62) << "split at " << split;
        EXPECT_EQ(read.left_over, 0u);
    }
}

// Replies split over reads, the second piece within the wait, are dropped
// whole wherever the split (past the wait, the table above: keys).
TEST(key_decoder_split, replies_across_reads_never_become_keys) {
    // Three kinds of reply ended by ST and one ended by BEL, each between an e and an x that were
    // really typed.
    for (const std::string& whole : {std::string("e\x1b]11;rgb:0000/0000/0000\x1b\\x"), std::string("e\x1bP1$r0m\x1b\\x"),
                                    std::string("e\x1b_Gi=31;OK\x1b\\x"), std::string("e\x1b]10;rgb:ffff/ffff/ffff\x07x")}) {
        // Among the splits is the one between the Esc and the backslash of ST. There the first
        // read ends in an Esc that may finish the reply or break it off, and only the next byte
        // decides.
        for (std::size_t split = 1; split < whole.size(); ++split) {
            SCOPED_TRACE("split at " + std::to_string(split));
            const two_reads read = decode_in_two_reads(whole, split, false);
            // Exactly two keys: more would mean that part of the reply was typed, fewer that a key
            // next to it was dropped along with it. It also guards the two index accesses below.
            ASSERT_EQ(read.keys.size(), 2u);
            EXPECT_EQ(read.keys[0].character, 'e');
            EXPECT_EQ(read.keys[1].character, 'x');
            EXPECT_EQ(read.left_over, 0u);
        }
    }
}

}  // namespace
}  // namespace ifsdrift::terminal
