// The renderer's command line, arguments separated by NUL bytes. Checks that
// accepted options lie in their documented ranges, that the keys are the ones
// the --keys text gives, and that the options written back as a command line
// parse to the same options.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/arguments.hpp"
#include "hosts/render/options.hpp"

namespace {

using namespace ifsdrift;

// Aborting is what makes the fuzzer keep the input as a failing one. Since it never returns, code
// after a failed check can rely on what that check established.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_render_options: %s\n", what);
    std::abort();
}

// The sizes are compared first, so the shared index stays within both lists. Order counts: the
// same keys in another order are a different list.
bool same_keys(const std::vector<host::scripted_key>& a, const std::vector<host::scripted_key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].frame != b[i].frame || a[i].key.character != b[i].key.character ||
            a[i].key.scan_code != b[i].key.scan_code) {
            return false;
        }
    }
    return true;
}

// Optional fields compare with their presence, so an option left unset differs from one set to any
// value. An option missing from this comparison could be lost in the round trip unnoticed; a new
// one belongs both here and in written_back.
bool same_options(const render::render_options& a, const render::render_options& b) {
    return a.seed == b.seed && a.frames == b.frames && a.keys_text == b.keys_text && same_keys(a.keys, b.keys) &&
           a.trace == b.trace && a.png_directory == b.png_directory && a.gif_path == b.gif_path &&
           a.still_path == b.still_path && a.still_frame == b.still_frame && a.scale == b.scale && a.fps == b.fps &&
           a.every == b.every && a.skip == b.skip && a.jobs == b.jobs && a.quiet == b.quiet && a.help == b.help &&
           a.version == b.version;
}

// Values go out both as an argument of their own and joined by '=', so the parser meets both
// forms. Unset optionals are left out, so that they come back unset.
std::vector<std::string> written_back(const render::render_options& options) {
    std::vector<std::string> arguments;
    if (options.seed) arguments.insert(arguments.end(), {"--seed", std::to_string(*options.seed)});
    if (options.frames) arguments.push_back("--frames=" + std::to_string(*options.frames));
    // The text is passed on as typed, not rebuilt from the parsed keys, because same_options
    // compares keys_text too.
    if (!options.keys_text.empty()) arguments.insert(arguments.end(), {"--keys", options.keys_text});
    if (options.trace) arguments.push_back("--trace");
    if (options.png_directory) arguments.insert(arguments.end(), {"--png", *options.png_directory});
    if (options.gif_path) arguments.push_back("--gif=" + *options.gif_path);
    if (options.still_path) arguments.push_back("--frame-png=" + *options.still_path);
    if (options.still_frame) arguments.push_back("--at=" + std::to_string(*options.still_frame));
    // These four are plain numbers that don't tell whether they were given, so they are written
    // every time. An input of just --help comes back as --scale, --fps, --every, --skip and then
    // --help, which must also be accepted.
    arguments.push_back("--scale=" + std::to_string(options.scale));
    arguments.push_back("--fps=" + std::to_string(options.fps));
    arguments.push_back("--every=" + std::to_string(options.every));
    arguments.push_back("--skip=" + std::to_string(options.skip));
    if (options.jobs) arguments.push_back("--jobs=" + std::to_string(*options.jobs));
    if (options.quiet) arguments.push_back("--quiet");
    if (options.help) arguments.push_back("--help");
    if (options.version) arguments.push_back("--version");
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::split_arguments(data, size);
    const render::parsed_options parsed = render::parse_options(arguments);
    // Refusing is a valid outcome for arbitrary bytes; the checks below apply only to accepted
    // options.
    if (!parsed.error.empty()) return 0;
    const render::render_options& options = parsed.options;
    if (options.frames && *options.frames < 1) fail("--frames below 1 accepted");
    if (options.png_directory && options.png_directory->empty()) fail("an empty --png directory accepted");
    if (!render::scale_range.holds(options.scale)) fail("--scale out of its range accepted");
    if (!render::gif_fps_range.holds(options.fps)) fail("--fps out of its range accepted");
    if (options.jobs && !render::jobs_range.holds(*options.jobs)) fail("--jobs out of its range accepted");
    // --help and --version answer before the options are weighed together: nothing runs.
    const bool runs = !options.help && !options.version;
    // Both optionals are tested before they are read. With 5 frames, frame 5 passes and frame 6
    // fails.
    if (runs && options.still_path &&
        (!options.still_frame || !options.frames || *options.still_frame > *options.frames)) {
        fail("--frame-png without a frame within the run accepted");
    }
    // For the paths, being given is what counts here, not their text. A run with none of these
    // four outputs must at least have a frame count.
    const bool records = options.trace || options.png_directory || options.gif_path || options.still_path;
    if (runs && !records && !options.frames) fail("a run that records nothing accepted");
    // Parsed afresh from the text, as a second source to hold the stored keys against. With no
    // --keys the text is empty, which must parse without error to the same list.
    const host::key_script script = host::parse_key_script(options.keys_text);
    if (!script.error.empty() || !same_keys(script.keys, options.keys)) fail("the keys are not what the --keys text gives");
    const render::parsed_options again = render::parse_options(written_back(options));
    if (!again.error.empty()) fail("the options written back are refused");
    // Compared only once the second parse is known to have succeeded.
    if (!same_options(options, again.options)) fail("the options written back parse to other options");
    return 0;
}
