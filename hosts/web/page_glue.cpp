// The WebAssembly module's side of the page: the functions page.js calls,
// and the page as its host sees it. The same module is loaded twice: in a
// worker, which runs the program, and on the page, which routes keys and
// checks the key script synchronously and paints the worker's screens. At
// each console poll the program may be suspended (Asyncify) until the
// worker's event loop lets it go on, so the worker takes messages while the
// program keeps its own loop, unchanged.
#include <emscripten.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "hosts/common/key_script.hpp"
#include "hosts/common/outside_text.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/web/page_parameters.hpp"
#include "hosts/web/page_picture.hpp"
#include "hosts/web/page_replays.hpp"
#include "hosts/web/screen_paint.hpp"
#include "hosts/web/web_keys.hpp"
#include "hosts/web/page_host.hpp"

namespace {

// page.js decides at once whether the program goes on (unpaced within its
// slice, or frames left); only when it must wait does the program unwind.
EM_JS(int, page_may_go_on, (double frame), { return Module.ifsdrift.mayGoOn(frame) ? 1 : 0; });
EM_ASYNC_JS(void, page_wait, (), { await Module.ifsdrift.wait(); });
EM_JS(void, page_trace_line, (const char* text, int length), {
    Module.ifsdrift.traceLine(UTF8ToString(text, length));
});

class browser_page final : public ifsdrift::web::page {
public:
    void take_turn(std::int64_t frame) override {
        if (!page_may_go_on(static_cast<double>(frame))) page_wait();
    }
    void trace_line(std::string_view line) override { page_trace_line(line.data(), static_cast<int>(line.size())); }
};

#ifndef IFSDRIFT_VERSION
#define IFSDRIFT_VERSION "unknown"
#endif
// The page's files say they come from the program, as the window's do.
constexpr char program[] = "ifsdrift " IFSDRIFT_VERSION;

browser_page the_page;
std::unique_ptr<ifsdrift::web::page_host> current;
std::string text_out;
std::string run_divergence;
std::string replay_error;
ifsdrift::formats::read_replay_result opened;
// Print Screen's pictures between their steps, oldest first, and bytes for the page.
std::deque<ifsdrift::web::picture> taken;
std::vector<std::uint8_t> bytes_out;

std::string_view text(const char* bytes, int length) { return {bytes, static_cast<std::size_t>(length)}; }

const char* give(std::string text) {
    text_out = std::move(text);
    return text_out.data();
}

// A keystroke as one number for a message between the page and the worker:
// the character in bits 0-7, the scan code in bits 8-15, bit 16 set.
constexpr int keystroke_flag = 1 << 16;

// The page's side: where the worker's planes and colours are copied, and the
// colour indices and RGBA pixels made from them.
struct paint_area {
    std::uint8_t planes[ifsdrift::pc::screen_plane_bytes * ifsdrift::pc::plane_count];
    ifsdrift::web::colour_table colours;
    std::uint8_t indices[ifsdrift::pc::screen_pixels];
    alignas(16) std::uint8_t rgba[ifsdrift::pc::screen_pixels * 4];
};
static_assert(offsetof(paint_area, colours) == sizeof(paint_area::planes));
paint_area* paint = nullptr;

}  // namespace

extern "C" {

// Texts come from the page as their UTF-8 bytes on the heap and a length, so
// that a NUL in them is seen and a long one costs no stack; texts go back the
// same way, their length from web_text_length.
EMSCRIPTEN_KEEPALIVE int web_text_length() { return static_cast<int>(text_out.size()); }

// Text from the URL as a message shows it: escaped and, when long, cut, as
// the native programs show outside text.
EMSCRIPTEN_KEEPALIVE const char* web_shown_text(const char* text_in, int length) {
    return give(ifsdrift::host::shown_text(text(text_in, length)));
}

// "" when the keys parse and are not too many, else why not.
EMSCRIPTEN_KEEPALIVE const char* web_keys_problem(const char* keys, int keys_length) {
    return give(ifsdrift::web::keys_problem(text(keys, keys_length)));
}

// "" when the value is good for the URL parameter name, else why not.
EMSCRIPTEN_KEEPALIVE const char* web_parameter_problem(const char* name, int name_length, const char* value, int value_length) {
    return give(ifsdrift::web::parameter_problem(text(name, name_length), text(value, value_length)));
}

// The seed of a run that names none: the clock's, settled as every host settles it.
EMSCRIPTEN_KEEPALIVE int web_clock_seed() { return ifsdrift::host::settle_seed(std::nullopt, std::nullopt, std::nullopt); }

// Runs the program to its end; frames 0: no limit. Returns the frames shown,
// negated when the program did not end by itself (the limit, or a stop).
// replay: a replay file's text (checked on the page already), played back
// instead of seed, keys and frames; or empty.
EMSCRIPTEN_KEEPALIVE double web_run(int seed, const char* keys, int keys_length, double frames, int trace, const char* replay,
                                    int replay_length) {
    ifsdrift::web::page_run run;
    run.seed = static_cast<std::uint16_t>(seed);
    run.script.keys = ifsdrift::host::parse_key_script(text(keys, keys_length)).keys;
    if (frames > 0) run.script.frames = static_cast<std::int64_t>(frames);
    run.trace = trace != 0;
    if (replay_length > 0) run.playback = ifsdrift::formats::read_replay(text(replay, replay_length)).run;
    run_divergence.clear();
    current = std::make_unique<ifsdrift::web::page_host>(std::move(run), the_page);
    const ifsdrift::web::page_outcome outcome = current->run();
    run_divergence = outcome.divergence;
    const double shown = static_cast<double>(outcome.frames);
    return outcome.program_ended() ? shown : -shown;
}

// How the last run's playback came out otherwise than recorded, or "".
EMSCRIPTEN_KEEPALIVE const char* web_run_divergence() { return give(run_divergence); }

// "" when the file (its name and text) is a replay the programs would play,
// else their message; the run it holds then by web_opened_seed and on.
EMSCRIPTEN_KEEPALIVE const char* web_replay_problem(const char* name, int name_length, const char* replay, int replay_length) {
    opened = ifsdrift::web::read_replay_file(text(name, name_length), text(replay, replay_length));
    return give(opened.error);
}
EMSCRIPTEN_KEEPALIVE int web_opened_seed() { return opened.run.seed; }
EMSCRIPTEN_KEEPALIVE double web_opened_frames() { return static_cast<double>(opened.run.frames); }
EMSCRIPTEN_KEEPALIVE const char* web_opened_keys() { return give(ifsdrift::host::key_script_text(opened.run.keys)); }

EMSCRIPTEN_KEEPALIVE void web_stop() {
    if (current) current->stop();
}

// The same for a file of that many bytes, before it is read.
EMSCRIPTEN_KEEPALIVE const char* web_replay_size_problem(const char* name, int name_length, double bytes) {
    return give(ifsdrift::web::replay_size_problem(text(name, name_length), bytes));
}

// The seed of the run, and the keys that reached its buffer: what its replay file keeps.
EMSCRIPTEN_KEEPALIVE int web_seed() { return current ? current->seed() : 0; }
EMSCRIPTEN_KEEPALIVE double web_frames() { return current ? static_cast<double>(current->frame()) : 0; }
EMSCRIPTEN_KEEPALIVE const char* web_typed_keys() { return give(current ? current->typed_keys() : std::string()); }

// The run made again, in a worker of its own: its replay file, or "" and
// then web_replay_error says why.
EMSCRIPTEN_KEEPALIVE const char* web_replay_of_run(int seed, const char* keys, int keys_length, double frames) {
    ifsdrift::web::made_replay made = ifsdrift::web::replay_of_run(static_cast<std::uint16_t>(seed), text(keys, keys_length),
                                                                   static_cast<std::int64_t>(frames), program);
    replay_error = std::move(made.error);
    return give(std::move(made.text));
}
EMSCRIPTEN_KEEPALIVE const char* web_replay_error() { return give(replay_error); }

// Print Screen: the screen now, its rows to be compressed by the page's
// script (web_picture_rows, web_bytes_length bytes; its name then
// web_picture_name), then put into the file with web_picture_file (null:
// stored uncompressed), the pictures taken in the order taken.
EMSCRIPTEN_KEEPALIVE int web_bytes_length() { return static_cast<int>(bytes_out.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture_rows() {
    if (!current) return nullptr;
    taken.push_back(current->take_picture(program));
    bytes_out = taken.back().rows;
    return bytes_out.data();
}
EMSCRIPTEN_KEEPALIVE const char* web_picture_name() { return give(taken.empty() ? std::string() : taken.back().name); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture_file(const std::uint8_t* zlib_stream, int length) {
    if (taken.empty()) return nullptr;
    const ifsdrift::web::picture& oldest = taken.front();
    const std::vector<std::uint8_t> stream = zlib_stream != nullptr
        ? std::vector<std::uint8_t>(zlib_stream, zlib_stream + length) : ifsdrift::web::stored_zlib_stream(oldest.rows);
    bytes_out = ifsdrift::web::png_file(oldest, stream);
    taken.pop_front();
    return bytes_out.data();
}

// A key press from the page, or from one of its key buttons: -1 when it is
// the browser's, 0 when nothing is meant by it, else the keystroke for
// web_type_key.
EMSCRIPTEN_KEEPALIVE int web_route_key(const char* code, int code_length, const char* key, int key_length, int shift, int ctrl,
                                       int alt, int meta) {
    const ifsdrift::web::routed_key routed = ifsdrift::web::route_key(
        {text(code, code_length), text(key, key_length), shift != 0, ctrl != 0, alt != 0, meta != 0});
    if (routed.route == ifsdrift::web::key_route::browser) return -1;
    if (routed.route == ifsdrift::web::key_route::nothing) return 0;
    return keystroke_flag | routed.key.scan_code << 8 | routed.key.character;
}

EMSCRIPTEN_KEEPALIVE void web_type_key(int keystroke) {
    if (!current || !(keystroke & keystroke_flag)) return;
    current->type_key({static_cast<std::uint8_t>(keystroke & 0xFF), static_cast<std::uint8_t>(keystroke >> 8 & 0xFF)});
}

EMSCRIPTEN_KEEPALIVE const char* web_link_keys() { return give(current ? current->link_keys() : std::string()); }

// The screen's bytes of plane 0 ... 3, then its sixteen colours.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen_plane(int plane) {
    if (!current || plane < 0 || plane >= ifsdrift::pc::plane_count) return nullptr;
    return current->screen_planes()[static_cast<std::size_t>(plane)];
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen_colours() {
    static ifsdrift::web::colour_table colours;
    if (!current) return nullptr;
    colours = current->screen_colours();
    return colours.red.data();
}

EMSCRIPTEN_KEEPALIVE int web_border() {
    if (!current) return 0;
    const auto rgb = current->border_rgb();
    return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

// Where the page copies a screen's four planes (and, right after them, its
// colours) before web_paint turns them into RGBA. The scan-out is done here,
// on the page's thread, so that the program's thread only copies the planes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_paint_input() {
    if (!paint) paint = new paint_area;
    return paint->planes;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_paint() {
    static_assert(ifsdrift::pc::screen_pixels % 16 == 0);
    ifsdrift::pc::planes_to_indices(std::span<const std::uint8_t, sizeof(paint_area::planes)>(web_paint_input(), sizeof(paint_area::planes)),
                                    std::span<std::uint8_t, ifsdrift::pc::screen_pixels>(paint->indices, ifsdrift::pc::screen_pixels));
    ifsdrift::web::indices_to_rgba(paint->indices, ifsdrift::pc::screen_pixels, paint->colours, paint->rgba);
    return paint->rgba;
}

}  // extern "C"
