// ifsdrift-render: the program headless, with a scripted keyboard.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/command_line.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/vector_path_setting.hpp"
#include "hosts/render/options.hpp"
#include "hosts/common/recording/output_file.hpp"
#include "hosts/render/renderer.hpp"

int main(int argc, char** argv) {
    using namespace ifsdrift::render;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const parsed_options parsed = parse_options(arguments);
    if (!parsed.error.empty()) {
        ifsdrift::host::print_usage_error("ifsdrift-render", parsed.error);
        return ifsdrift::host::exit_status(ifsdrift::host::stop_cause::usage_error);
    }
    if (parsed.options.help || parsed.options.version) {
        std::fputs(parsed.options.help ? usage_text : version_text().c_str(), stdout);
        return 0;
    }
    ifsdrift::recording::remember_file_mode();
    ifsdrift::host::use_vector_path_from_environment();
    static char trace_buffer[1 << 16];
    std::setvbuf(stdout, trace_buffer, _IOFBF, sizeof trace_buffer);
    std::FILE* progress = !parsed.options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    const render_outcome outcome = run_render(parsed.options, stdout, progress);
    const bool written = ifsdrift::host::write_program_output(outcome.program_output);
    if (outcome.signal_number != 0) {
        // Stopped by a signal (SIGPIPE too: the reader of the trace went
        // away): the temporary files are gone; the process ends by it.
        if (!outcome.error.empty()) std::fprintf(stderr, "ifsdrift-render: %s\n", outcome.error.c_str());
        return ifsdrift::host::end_process({outcome.exit_status, outcome.signal_number});
    }
    if (!written && outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
        return ifsdrift::host::exit_status(ifsdrift::host::stop_cause::output_failed);
    }
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "ifsdrift-render: %s\n", outcome.error.c_str());
        return outcome.exit_status != 0 ? outcome.exit_status : 1;
    }
    return outcome.exit_status;
}
