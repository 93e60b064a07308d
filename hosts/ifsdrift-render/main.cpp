// ifsdrift-render: the program headless, with a scripted keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/command_line.hpp"
#include "hosts/common/standard_streams.hpp"
#include "hosts/common/vector_path_setting.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/render/options.hpp"
#include "hosts/render/renderer.hpp"

namespace {

using namespace ifsdrift;

// The trace through a stream of its own, whose writes a stop signal can end
// when nobody reads them; standard output itself where that cannot be made.
std::FILE* trace_stream(bool wanted) {
    std::FILE* trace = stdout;
    if (wanted) {
        const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (std::FILE* stopping = descriptor >= 0 ? formats::open_stopping_stream(descriptor) : nullptr) trace = stopping;
    }
    static char trace_buffer[1 << 16];
    std::setvbuf(trace, trace_buffer, _IOFBF, sizeof trace_buffer);
    return trace;
}

}  // namespace

int main(int argc, char** argv) {
    const host::closed_streams closed = host::open_closed_standard_streams();
    const render::parsed_options parsed = render::parse_options({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        host::print_usage_error("ifsdrift-render", parsed.error);
        return host::exit_status(host::stop_cause::usage_error);
    }
    const render::render_options& options = parsed.options;
    if (options.help || options.version) {
        std::fputs(options.help ? render::usage_text : render::version_text().c_str(), stdout);
        return 0;
    }
    // What was asked for on standard output would go nowhere, unseen.
    if (const std::vector<std::string> writers = render::standard_output_writers(options); closed.output && !writers.empty()) {
        std::fprintf(stderr, "ifsdrift-render: %s: standard output is closed\n", writers.front().c_str());
        return host::exit_status(host::stop_cause::usage_error);
    }
    formats::remember_file_mode();
    host::use_vector_path_from_environment();
    std::FILE* const trace = trace_stream(options.trace);
    std::FILE* const progress = !options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    render::renderer r(options, host::machine_settings::from_environment(), trace, progress);
    const std::string error = r.run();
    if (trace != stdout) std::fclose(trace);  // written whole, or said why not
    return host::end_process(r.finish(error));
}
