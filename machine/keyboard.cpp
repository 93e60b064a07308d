/*
 * Answers questions about the PC keyboard from one constant table that holds a BIOS word for each
 * key under each modifier. Going from key to keystroke is a direct index by the key's number, so
 * the rows must stand in the order of the enum, which is checked at compile time. Going from
 * character to key is a search through the same rows, where the first match wins. The table never
 * changes and the functions keep no state, so they can be called in any order.
 */
#include "machine/keyboard.hpp"

#include <array>

namespace ifsdrift::pc {
namespace {

// A keystroke as the BIOS documents it, one word: the scan code in the high
// byte, the character in the low one.
using word = std::uint16_t;
// Tested before a word is split, as it would otherwise become a keystroke with character and scan
// code both 0xFF.
constexpr word none = 0xFFFF;  // no keystroke: not a word the BIOS ever buffers

// The position in words is the numeric value of the modifier, so the columns must keep the order
// of that enum.
struct key_row {
    key k;
    std::array<word, modifier_count> words;  // none, Shift, Ctrl, Alt
};

// For example, Shift+A is 0x1E41: scan code 0x1E, character 0x41. The scan code is not fixed for a
// key, as F1 goes from 0x3B alone to 0x54 with Shift. Some characters occur in several rows, so
// the row order also decides what the searches below return.
constexpr std::array<key_row, key_count> rows = {{
    //                      alone   Shift   Ctrl    Alt
    {key::a,               {0x1E61, 0x1E41, 0x1E01, 0x1E00}},
    {key::b,               {0x3062, 0x3042, 0x3002, 0x3000}},
    {key::c,               {0x2E63, 0x2E43, 0x2E03, 0x2E00}},
    {key::d,               {0x2064, 0x2044, 0x2004, 0x2000}},
    {key::e,               {0x1265, 0x1245, 0x1205, 0x1200}},
    {key::f,               {0x2166, 0x2146, 0x2106, 0x2100}},
    {key::g,               {0x2267, 0x2247, 0x2207, 0x2200}},
    {key::h,               {0x2368, 0x2348, 0x2308, 0x2300}},
    {key::i,               {0x1769, 0x1749, 0x1709, 0x1700}},
    {key::j,               {0x246A, 0x244A, 0x240A, 0x2400}},
    {key::k,               {0x256B, 0x254B, 0x250B, 0x2500}},
    {key::l,               {0x266C, 0x264C, 0x260C, 0x2600}},
    {key::m,               {0x326D, 0x324D, 0x320D, 0x3200}},
    {key::n,               {0x316E, 0x314E, 0x310E, 0x3100}},
    {key::o,               {0x186F, 0x184F, 0x180F, 0x1800}},
    {key::p,               {0x1970, 0x1950, 0x1910, 0x1900}},
    {key::q,               {0x1071, 0x1051, 0x1011, 0x1000}},
    {key::r,               {0x1372, 0x1352, 0x1312, 0x1300}},
    {key::s,               {0x1F73, 0x1F53, 0x1F13, 0x1F00}},
    {key::t,               {0x1474, 0x1454, 0x1414, 0x1400}},
    {key::u,               {0x1675, 0x1655, 0x1615, 0x1600}},
    {key::v,               {0x2F76, 0x2F56, 0x2F16, 0x2F00}},
    {key::w,               {0x1177, 0x1157, 0x1117, 0x1100}},
    {key::x,               {0x2D78, 0x2D58, 0x2D18, 0x2D00}},
    {key::y,               {0x1579, 0x1559, 0x1519, 0x1500}},
    {key::z,               {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00}},
    {key::digit_1,         {0x0231, 0x0221, none,   0x7800}},
    {key::digit_2,         {0x0332, 0x0340, 0x0300, 0x7900}},
    {key::digit_3,         {0x0433, 0x0423, none,   0x7A00}},
    {key::digit_4,         {0x0534, 0x0524, none,   0x7B00}},
    {key::digit_5,         {0x0635, 0x0625, none,   0x7C00}},
    {key::digit_6,         {0x0736, 0x075E, 0x071E, 0x7D00}},
    {key::digit_7,         {0x0837, 0x0826, none,   0x7E00}},
    {key::digit_8,         {0x0938, 0x092A, none,   0x7F00}},
    {key::digit_9,         {0x0A39, 0x0A28, none,   0x8000}},
    {key::digit_0,         {0x0B30, 0x0B29, none,   0x8100}},
    {key::f1,              {0x3B00, 0x5400, 0x5E00, 0x6800}},
    {key::f2,              {0x3C00, 0x5500, 0x5F00, 0x6900}},
    {key::f3,              {0x3D00, 0x5600, 0x6000, 0x6A00}},
    {key::f4,              {0x3E00, 0x5700, 0x6100, 0x6B00}},
    {key::f5,              {0x3F00, 0x5800, 0x6200, 0x6C00}},
    {key::f6,              {0x4000, 0x5900, 0x6300, 0x6D00}},
    {key::f7,              {0x4100, 0x5A00, 0x6400, 0x6E00}},
    {key::f8,              {0x4200, 0x5B00, 0x6500, 0x6F00}},
    {key::f9,              {0x4300, 0x5C00, 0x6600, 0x7000}},
    {key::f10,             {0x4400, 0x5D00, 0x6700, 0x7100}},
    {key::f11,             {0x8500, 0x8700, 0x8900, 0x8B00}},
    {key::f12,             {0x8600, 0x8800, 0x8A00, 0x8C00}},
    {key::escape,          {0x011B, 0x011B, 0x011B, 0x0100}},
    {key::minus,           {0x0C2D, 0x0C5F, 0x0C1F, 0x8200}},
    {key::equals,          {0x0D3D, 0x0D2B, none,   0x8300}},
    {key::backspace,       {0x0E08, 0x0E08, 0x0E7F, 0x0E00}},
    {key::tab,             {0x0F09, 0x0F00, 0x9400, 0xA500}},
    {key::left_bracket,    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00}},
    {key::right_bracket,   {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00}},
    {key::enter,           {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}},
    {key::semicolon,       {0x273B, 0x273A, none,   0x2700}},
    {key::apostrophe,      {0x2827, 0x2822, none,   0x2800}},
    {key::grave,           {0x2960, 0x297E, none,   0x2900}},
    {key::backslash,       {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00}},
    {key::comma,           {0x332C, 0x333C, none,   0x3300}},
    {key::period,          {0x342E, 0x343E, none,   0x3400}},
    {key::slash,           {0x352F, 0x353F, none,   0x3500}},
    {key::space,           {0x3920, 0x3920, 0x3920, 0x3920}},
    {key::non_us_backslash,{0x565C, 0x567C, none,   0x5600}},
    {key::insert,          {0x5200, 0x5200, 0x9200, 0xA200}},
    {key::del,             {0x5300, 0x5300, 0x9300, 0xA300}},
    {key::home,            {0x4700, 0x4700, 0x7700, 0x9700}},
    {key::end,             {0x4F00, 0x4F00, 0x7500, 0x9F00}},
    {key::page_up,         {0x4900, 0x4900, 0x8400, 0x9900}},
    {key::page_down,       {0x5100, 0x5100, 0x7600, 0xA100}},
    {key::up,              {0x4800, 0x4800, 0x8D00, 0x9800}},
    {key::down,            {0x5000, 0x5000, 0x9100, 0xA000}},
    {key::left,            {0x4B00, 0x4B00, 0x7300, 0x9B00}},
    {key::right,           {0x4D00, 0x4D00, 0x7400, 0x9D00}},
    // Alt with a keypad digit starts a character code typed in decimal: nothing yet.
    {key::keypad_0,        {0x5230, 0x5200, 0x9200, none}},
    {key::keypad_1,        {0x4F31, 0x4F00, 0x7500, none}},
    {key::keypad_2,        {0x5032, 0x5000, 0x9100, none}},
    {key::keypad_3,        {0x5133, 0x5100, 0x7600, none}},
    {key::keypad_4,        {0x4B34, 0x4B00, 0x7300, none}},
    {key::keypad_5,        {0x4C35, 0x4C00, 0x8F00, none}},
    {key::keypad_6,        {0x4D36, 0x4D00, 0x7400, none}},
    {key::keypad_7,        {0x4737, 0x4700, 0x7700, none}},
    {key::keypad_8,        {0x4838, 0x4800, 0x8D00, none}},
    {key::keypad_9,        {0x4939, 0x4900, 0x8400, none}},
    {key::keypad_period,   {0x532E, 0x5300, 0x9300, none}},
    {key::keypad_divide,   {0x352F, 0x352F, 0x9500, 0xA400}},
    {key::keypad_multiply, {0x372A, 0x372A, 0x9600, 0x3700}},
    {key::keypad_minus,    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00}},
    {key::keypad_plus,     {0x4E2B, 0x4E2B, 0x9000, 0x4E00}},
    {key::keypad_enter,    {0x1C0D, 0x1C0D, 0x1C0A, 0xA600}},
    // Print Screen prints (interrupt 5), Pause pauses, Ctrl+Pause is Ctrl-Break.
    {key::print_screen,    {none,   none,   none,   none}},
    {key::pause,           {none,   none,   none,   none}},
}};

// Guards the direct index in row_of, where a misplaced row would silently give another key's
// keystrokes. It also catches a missing row: the array would be filled up at its end with a zeroed
// row, whose key number 0 differs from its place.
constexpr bool rows_in_key_order() {
    for (int i = 0; i < key_count; ++i) {
        if (static_cast<int>(rows[i].k) != i) return false;
    }
    return true;
}
static_assert(rows_in_key_order(), "one row per key, in the order of the keys");

// The index is not checked, so k must be one of the keys that have a row.
constexpr const key_row& row_of(key k) { return rows[static_cast<std::size_t>(k)]; }

// The braces follow the field order of keystroke, character first. Both fields are bytes, so
// swapping them would still compile.
constexpr std::optional<keystroke> keystroke_of(word w) {
    if (w == none) return std::nullopt;
    return keystroke{static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)};
}

}  // namespace

// Takes a single modifier, so a caller with several held down must first settle which one decides.
// The result is empty where the table has no keystroke, as for Ctrl+1.
std::optional<keystroke> bios_keystroke(key k, modifier m) {
    return keystroke_of(row_of(k).words[static_cast<std::size_t>(m)]);
}

// This is the code of the key alone; under a modifier it may differ, as for Alt+1, which has 0x78
// and not 0x02. Print Screen and Pause have no keystroke alone and give 0.
std::uint8_t scan_code(key k) {
    const std::optional<keystroke> alone = bios_keystroke(k, modifier::none);
    return alone ? alone->scan_code : 0;
}

// True for keys that alone give no printable ASCII character, such as Enter (0x0D) or the cursor
// keys (0). route_key takes their keystroke from the table, while for printable keys the browser's
// layout supplies the character. Space counts as printable, and a key with no keystroke gives
// false.
bool is_keystroke_key(key k) {
    const std::optional<keystroke> alone = bios_keystroke(k, modifier::none);
    return alone && (alone->character < ' ' || alone->character > '~');
}

// The cursor key has the same words as the keypad key's Shift and Ctrl columns, but differs with
// Alt: keypad 7 has none there, while Home has 0x9700. The centre key, 5, has no cursor key and
// gives nullopt, so route_key handles it beforehand.
std::optional<key> keypad_cursor_key(key k) {
    switch (k) {
    case key::keypad_7: return key::home;
    case key::keypad_8: return key::up;
    case key::keypad_9: return key::page_up;
    case key::keypad_4: return key::left;
    case key::keypad_6: return key::right;
    case key::keypad_1: return key::end;
    case key::keypad_2: return key::down;
    case key::keypad_3: return key::page_down;
    case key::keypad_0: return key::insert;
    case key::keypad_period: return key::del;
    default: return std::nullopt;
    }
}

// Returns only the key, not whether Shift is needed: 'a' and 'A' both give key::a, and '!' gives
// key::digit_1 through its Shift word 0x0221.
std::optional<key> key_for_character(std::uint8_t c) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    for (const key_row& row : rows) {
        // These rows repeat characters of other keys: 0x5C, the backslash, is in the rows of both
        // backslash and non_us_backslash.
        if (is_keypad(row.k) || row.k == key::non_us_backslash) continue;  // the main block's own key
        for (const modifier m : {modifier::none, modifier::shift}) {
            const std::optional<keystroke> typed = bios_keystroke(row.k, m);
            if (typed && typed->character == c) return row.k;
        }
    }
    return std::nullopt;
}

// Accepts 0x00 to 0x1F and 0x7F, and returns the modifier with the key because the same key can
// give different characters: 0x08 is Backspace alone, 0x7F is Ctrl+Backspace. Character 0 gives
// Ctrl+2, the first row with a zero character under Ctrl.
std::optional<key_press> key_for_control_character(std::uint8_t c) {
    if (c >= 0x20 && c != 0x7F) return std::nullopt;
    // The modifier is the outer loop so that a key pressed alone beats a Ctrl combination: 0x0D
    // gives Enter, although Ctrl+M has the same character in an earlier row. Within the Ctrl pass
    // the row order decides, so 0x0A gives Ctrl+J and not Ctrl+Enter.
    for (const modifier m : {modifier::none, modifier::ctrl}) {
        for (const key_row& row : rows) {
            if (is_keypad(row.k)) continue;  // the main block's own key
            const std::optional<keystroke> typed = bios_keystroke(row.k, m);
            // Character 0 alone is a function or cursor key's, not a control character.
            if (typed && typed->character == c && (c != 0 || m == modifier::ctrl)) return key_press{row.k, m};
        }
    }
    return std::nullopt;
}

}  // namespace ifsdrift::pc
