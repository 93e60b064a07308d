// ifsdrift-render: the program headless, with a scripted keyboard.
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "hosts/common/host_options.hpp"
#include "hosts/common/stop_signals.hpp"
#include "hosts/render/options.hpp"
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
        std::fprintf(stderr, "ifsdrift-render: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    // SIGINT, SIGTERM and SIGHUP end the run at the next frame, with the
    // trace flushed and every file complete; the status is 128 + the signal.
    ifsdrift::host::install_stop_signals();
    restart_writes_after_stop_signals();
    render_options options = parsed.options;
    options.failing_allocations = ifsdrift::host::test_failing_allocations();
    static char trace_buffer[1 << 16];
    std::setvbuf(stdout, trace_buffer, _IOFBF, sizeof trace_buffer);
    const render_outcome outcome = run_render(options, stdout);
    std::fputs(outcome.program_output.c_str(), stdout);
    if (std::fflush(stdout) != 0 && outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
        return 1;
    }
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: %s\n", outcome.error.c_str());
        return 1;
    }
    return outcome.exit_status;
}
