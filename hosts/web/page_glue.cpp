// The WebAssembly module's side of the page: the functions page.js calls,
// and the page as the session sees it. At each console poll the program is
// suspended (Asyncify) until page.js lets it go on, so the browser keeps its
// event loop while the program keeps its own loop, unchanged.
#include <emscripten.h>

#include <memory>
#include <string>

#include "hosts/common/key_script.hpp"
#include "hosts/web/web_keys.hpp"
#include "hosts/web/web_session.hpp"

namespace {

// page.js decides at once whether the program goes on (unpaced, or frames
// left in this refresh); only when it must wait does the program unwind.
EM_JS(int, page_may_go_on, (double frame), { return Module.ifsdrift.mayGoOn(frame) ? 1 : 0; });
EM_ASYNC_JS(void, page_wait, (), { await Module.ifsdrift.wait(); });
EM_JS(void, page_trace_line, (const char* text, int length), {
    Module.ifsdrift.traceLine(UTF8ToString(text, length));
});

class browser_page final : public ifsdrift::web::page {
public:
    void frame_shown(std::int64_t frame) override {
        if (!page_may_go_on(static_cast<double>(frame))) page_wait();
    }
    void trace_line(std::string_view line) override { page_trace_line(line.data(), static_cast<int>(line.size())); }
};

browser_page the_page;
std::unique_ptr<ifsdrift::web::session> current;
std::string text_out;

}  // namespace

extern "C" {

// "" when the --keys text parses, else why not.
EMSCRIPTEN_KEEPALIVE const char* web_key_script_error(const char* text) {
    text_out = ifsdrift::host::parse_key_script(text).error;
    return text_out.c_str();
}

// Runs the program to its end; frames 0: no limit. Returns the frames shown,
// negated when the program did not end by itself (the limit, or a stop).
EMSCRIPTEN_KEEPALIVE double web_run(int seed, const char* keys, double frames, int trace) {
    ifsdrift::web::session_settings settings;
    settings.seed = static_cast<std::uint16_t>(seed);
    settings.keys = ifsdrift::host::parse_key_script(keys).keys;
    if (frames > 0) settings.frames = static_cast<std::int64_t>(frames);
    settings.trace = trace != 0;
    current = std::make_unique<ifsdrift::web::session>(std::move(settings), the_page);
    const ifsdrift::web::session_outcome outcome = current->run();
    const double shown = static_cast<double>(outcome.frames);
    return outcome.program_ended() ? shown : -shown;
}

// A key press from the page, or from one of its key buttons: 1 when the
// program took it (or nothing was meant by it), 0 when it is the browser's.
EMSCRIPTEN_KEEPALIVE int web_key(const char* code, const char* key, int shift, int ctrl, int alt, int meta) {
    const ifsdrift::web::routed_key routed =
        ifsdrift::web::route_key({code, key, shift != 0, ctrl != 0, alt != 0, meta != 0});
    if (routed.route == ifsdrift::web::key_route::browser) return 0;
    if (routed.route == ifsdrift::web::key_route::program && current) current->type_key(routed.key);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_link_keys() {
    text_out = current ? current->link_keys() : std::string();
    return text_out.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen() { return current ? current->screen_rgba() : nullptr; }

EMSCRIPTEN_KEEPALIVE int web_border() {
    if (!current) return 0;
    const auto rgb = current->border_rgb();
    return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

}  // extern "C"
