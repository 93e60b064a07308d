#include "hosts/common/host_options.hpp"

#include <string_view>

#include "hosts/common/command_line.hpp"

namespace ifsdrift::host {

namespace {

constexpr named_value<colour_depth> colour_names[] = {
    {"auto", colour_depth::automatic}, {"truecolor", colour_depth::truecolor},
    {"24bit", colour_depth::truecolor, false}, {"256", colour_depth::palette256}};
constexpr named_value<graphics_choice> graphics_names[] = {
    {"auto", graphics_choice::automatic}, {"kitty", graphics_choice::kitty},
    {"sixel", graphics_choice::sixel}, {"cells", graphics_choice::cells}};

// The field is assigned before it is checked, so after a bad ID it is empty, even if an earlier
// --window-id had set it.
std::string take_window_id(host_options& options, const given_option& given) {
    options.window_id = parse_window_id(given.value);
    if (!options.window_id) return std::string(given.spelling) + ": '" + std::string(given.value) + "' is not an X window ID";
    return {};
}

using kind = value_kind;

// In the order --help lists them. The last field: the options a row cannot
// be given with. --terminal and the screensaver's --root and --window-id
// each choose where to draw, so each refuses the other places and the
// options only another place uses; --window-id wins over --root, as the
// hacks' conventions have it. --window or --scale with --colors is no
// contradiction, as a run without a display draws in the terminal instead.
// A replay brings its own seed and is recorded already.
constexpr option_row<host_options> host_option_rows[] = {
    {{"window", 0, kind::none, "", {}, {}, "in a window instead of full screen (Alt+Enter toggles)"},
     set_flag<&host_options::window>},
    {{"scale", 0, kind::number, "N", window_scale_range, {}, "window size: N times 640 x 480; default: the largest that fits"},
     take_number<&host_options::scale>},
    {{"fps", 0, kind::number, "N", fps_range, {},
      "frames a second (default 60 on the desktop, 30 in a\n"
      "terminal); 0: as fast as the machine allows"},
     take_number<&host_options::fps>},
    {{"terminal", 0, kind::none, "", {}, {}, "draw in this terminal (also when no display can be opened)",
      "window scale"},
     set_flag<&host_options::terminal>},
    {{"colors", 0, kind::text, "MODE", {}, {}, "in a terminal: auto, truecolor or 256 (default auto)"}, take_choice<&host_options::colours, colour_names>},
    {{"graphics", 0, kind::text, "MODE", {}, {},
      "in a terminal: auto, kitty, sixel or cells (default auto:\n"
      "the kitty protocol, else sixel, else character cells)"},
     take_choice<&host_options::graphics, graphics_names>},
    {{"stats", 0, kind::none, "", {}, {}, "print frame figures on exit"}, set_flag<&host_options::stats>},
    {{"seed", 0, kind::number, "S", seed_range, {},
      "start as if the clock's low 16 bits were S {range},\n"
      "as ifsdrift-render --seed; default: the clock"},
     take_number<&host_options::seed>},
    {{"record", 0, kind::text, "FILE", {}, {},
      "keep the run in FILE, a replay file (seed, keys, frames\n"
      "and the last screen's CRC), written whole on every way out"},
     take_name<&host_options::record>},
    {{"replay", 0, kind::text, "FILE", {}, {},
      "play a recorded run back; any key ends it; the last\n"
      "screen is checked against the recording",
      "seed record"},
     take_name<&host_options::replay>},
    {{"capture-dir", 0, kind::text, "DIR", {}, {},
      "where Print Screen saves ifsdrift-SEED-FRAME.png;\n"
      "default: the current folder"},
     take_name<&host_options::capture_directory>},
    {{"root", 0, kind::none, "", {}, {},
      "as a screensaver: draw on the root window, or in the window\n"
      "that XSCREENSAVER_WINDOW names",
      "window scale terminal colors graphics"},
     set_flag<&host_options::root>},
    {{"window-id", 0, kind::text, "ID", {}, {},
      "as a screensaver: draw into the X window ID (hex 0x... or\n"
      "decimal)",
      "window scale terminal colors graphics"},
     take_window_id},
    {{"help", 'h', kind::none, "", {}, {}, "show this help and exit"}, set_flag<&host_options::help>},
    {{"version", 0, kind::none, "", {}, {}, "show the version and exit"}, set_flag<&host_options::version>},
};

// Every long option may also be written with one dash, as X programs and
// screensaver hacks take theirs (-root, -window-id ID, -fps 30); -h is the
// only short option.
constexpr spelling_rules host_spelling{.one_dash_long_names = true, .operand_marks = true, .help_shows_short_names = true};

// Put together once at program start, because the two help functions make their text from the
// rows. It has to stay above host_usage_text, which points into it: objects in one file are
// initialised in the order they are written.
const std::string host_usage_storage =
    "Usage: ifsdrift [OPTION]...\n"
    "Draws the attractor of three drifting affine maps, full screen.\n"
    "Keys: 0-3 lock maps to uniform scaling; E Q R T W Y choose map weights;\n"
    "N new random weights; any other key quits.\n"
    "\n" +
    options_help(host_option_rows, host_spelling) +
    "\n"
    "Options that cannot be given together:\n" +
    conflicts_help(host_option_rows) +
    "\n"
    "Every long option may also be written with one dash (-window, -fps 30), as\n"
    "X programs and screensavers write them. --scale sizes the window; full\n"
    "screen shows the largest whole scale that fits. In a window, Pause freezes\n"
    "the picture until the next key, and Print Screen saves it as a PNG.\n";

}  // namespace

// The pointer stays good for the whole run, as the string behind it is const. It is set during
// start-up, so the initialisers of other files' globals must not rely on it.
const char* const host_usage_text = host_usage_storage.c_str();

// Nothing here resets the options when read_options reports an error, so a caller has to look at
// error before using them.
parsed_host_options parse_host_options(const std::vector<std::string>& arguments) {
    parsed_host_options parsed;
    host_options& options = parsed.options;
    parsed.error = read_options(host_option_rows, host_spelling, arguments, options);
    return parsed;
}

std::optional<std::uint64_t> parse_window_id(std::string_view text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // X resource IDs have 32 bits.
    const std::optional<std::int64_t> id = whole_number_in(hex ? text.substr(2) : text, {1, 0xFFFFFFFF}, hex ? 16 : 10);
    if (!id) return std::nullopt;
    return static_cast<std::uint64_t>(*id);
}

}  // namespace ifsdrift::host
