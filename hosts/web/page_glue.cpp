// The WebAssembly module's side of the page: the functions page.js calls,
// and the page as its host sees it. The same module is loaded twice: in a
// worker, which runs the program, and on the page, which routes keys and
// checks the key script synchronously and paints the worker's screens. At
// each console poll the program may be suspended (Asyncify) until the
// worker's event loop lets it go on, so the worker takes messages while the
// program keeps its own loop, unchanged.
#include <emscripten.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "hosts/common/key_script.hpp"
#include "hosts/common/outside_text.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/web/page_parameters.hpp"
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

browser_page the_page;
std::unique_ptr<ifsdrift::web::page_host> current;
std::string text_out;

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
EMSCRIPTEN_KEEPALIVE double web_run(int seed, const char* keys, int keys_length, double frames, int trace) {
    ifsdrift::web::page_run run;
    run.seed = static_cast<std::uint16_t>(seed);
    run.script.keys = ifsdrift::host::parse_key_script(text(keys, keys_length)).keys;
    if (frames > 0) run.script.frames = static_cast<std::int64_t>(frames);
    run.trace = trace != 0;
    current = std::make_unique<ifsdrift::web::page_host>(std::move(run), the_page);
    const ifsdrift::web::page_outcome outcome = current->run();
    const double shown = static_cast<double>(outcome.frames);
    return outcome.program_ended() ? shown : -shown;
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
