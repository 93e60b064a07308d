// ifsdrift-render: the program headless, with a scripted keyboard.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/common/host_options.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/render/options.hpp"
#include "hosts/render/output_file.hpp"
#include "hosts/render/renderer.hpp"

namespace {

// The renderer never waits for input, only on writes: a signal must not
// break off a write to a full pipe (stdio would drop the trace and report
// an error), so the writes resume and the run ends at the next frame.
void restart_writes_after_stop_signals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signal_number, nullptr, &action) != 0) continue;
        action.sa_flags |= SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ifsdrift::render;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const parsed_options parsed = parse_options(arguments);
    if (!parsed.error.empty()) {
        std::fputs(usage_error_text(parsed.error).c_str(), stderr);
        return 2;
    }
    if (parsed.options.help || parsed.options.version) {
        std::fputs(parsed.options.help ? usage_text : version_text().c_str(), stdout);
        return 0;
    }
    remember_file_mode();
    ifsdrift::host::install_stop_signals();
    restart_writes_after_stop_signals();
    // A reader of the trace that goes away must not kill the run before it
    // removes its temporary files: the write fails instead, and says so.
    if (parsed.options.png_directory || parsed.options.gif_path || parsed.options.still_path) std::signal(SIGPIPE, SIG_IGN);
    static char trace_buffer[1 << 16];
    std::setvbuf(stdout, trace_buffer, _IOFBF, sizeof trace_buffer);
    std::FILE* progress = !parsed.options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    render_options options = parsed.options;
    options.failing_allocations = ifsdrift::host::test_failing_allocations();
    const render_outcome outcome = run_render(options, stdout, progress);
    std::fputs(outcome.program_output.c_str(), stdout);
    if (std::fflush(stdout) != 0 && outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
        return 1;
    }
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: %s\n", outcome.error.c_str());
        return outcome.exit_status != 0 ? outcome.exit_status : 1;
    }
    return outcome.exit_status;
}
