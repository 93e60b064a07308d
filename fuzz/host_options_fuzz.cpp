// The ifsdrift command line, arguments separated by NUL bytes. Checks that
// accepted options lie in their documented ranges and that the options
// written back as a command line parse to the same options.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/arguments.hpp"
#include "hosts/common/host_options.hpp"

namespace {

using namespace ifsdrift;

// Aborting is what makes the fuzzer treat the input as a failure and keep it; a normal return
// would count as a pass.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_host_options: %s\n", what);
    std::abort();
}

// Compares field by field. An option missing from this list could be lost in the round trip
// unnoticed, so a new one belongs both here and in written_back. Optional fields match when both
// are empty or both hold equal values, so no seed differs from seed 0.
bool same_options(const host::host_options& a, const host::host_options& b) {
    return a.window == b.window && a.scale == b.scale && a.fps == b.fps && a.terminal == b.terminal &&
           a.colours == b.colours && a.stats == b.stats && a.root == b.root && a.window_id == b.window_id &&
           a.seed == b.seed && a.record == b.record && a.replay == b.replay &&
           a.capture_directory == b.capture_directory && a.help == b.help && a.version == b.version;
}

// Writes only what is set, and varies the spelling on purpose of coverage: values as a separate
// argument or joined by an equals sign, names with one dash or two. A scale of 2 becomes the two
// arguments --scale and 2, while 30 frames per second becomes the single --fps=30.
std::vector<std::string> written_back(const host::host_options& options) {
    std::vector<std::string> arguments;
    if (options.window) arguments.push_back("--window");
    if (options.scale != 0) arguments.insert(arguments.end(), {"--scale", std::to_string(options.scale)});
    // Presence is tested, not the value, so a held zero would still be written; for scale, zero
    // itself means that nothing is written.
    if (options.fps) arguments.push_back("--fps=" + std::to_string(*options.fps));
    if (options.terminal) arguments.push_back("--terminal");
    // Any other colour depth writes nothing, so the round trip relies on the parser giving that
    // same depth when no colour option is present.
    if (options.colours == host::colour_depth::truecolor) arguments.push_back("--colors=truecolor");
    if (options.colours == host::colour_depth::palette256) arguments.insert(arguments.end(), {"--colors", "256"});
    if (options.stats) arguments.push_back("--stats");
    if (options.root) arguments.push_back("-root");
    if (options.window_id) arguments.insert(arguments.end(), {"-window-id", std::to_string(*options.window_id)});
    if (options.seed) arguments.push_back("-seed=" + std::to_string(*options.seed));
    if (options.record) arguments.insert(arguments.end(), {"--record", *options.record});
    if (options.replay) arguments.push_back("--replay=" + *options.replay);
    if (options.capture_directory) arguments.insert(arguments.end(), {"-capture-dir", *options.capture_directory});
    if (options.help) arguments.push_back("--help");
    if (options.version) arguments.push_back("--version");
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::split_arguments(data, size);
    const host::parsed_host_options parsed = host::parse_host_options(arguments);
    // A refused command line is an ordinary outcome, not a failure; the checks below concern
    // accepted ones only.
    if (!parsed.error.empty()) return 0;
    const host::host_options& options = parsed.options;
    // Zero is let through because it stands for no scale chosen and need not lie in the range.
    if (options.scale != 0 && !host::window_scale_range.holds(options.scale)) fail("--scale outside its range accepted");
    if (options.fps && !host::fps_range.holds(*options.fps)) fail("--fps outside its range accepted");
    const host::parsed_host_options again = host::parse_host_options(written_back(options));
    // Refusal is checked before equality, so a rejected spelling is reported as such and not as a
    // difference in options.
    if (!again.error.empty()) fail("the options written back are refused");
    if (!same_options(options, again.options)) fail("the options written back parse to other options");
    return 0;
}
