// ifsdrift-render: the program headless, with a scripted keyboard.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/command_line.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/standard_streams.hpp"
#include "hosts/common/vector_path_setting.hpp"
#include "hosts/render/options.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/render/renderer.hpp"

int main(int argc, char** argv) {
    using namespace ifsdrift::render;
    ifsdrift::host::open_closed_standard_streams();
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
    ifsdrift::formats::remember_file_mode();
    ifsdrift::host::use_vector_path_from_environment();
    static char trace_buffer[1 << 16];
    std::setvbuf(stdout, trace_buffer, _IOFBF, sizeof trace_buffer);
    std::FILE* progress = !parsed.options.quiet && isatty(STDERR_FILENO) ? stderr : nullptr;
    renderer r(parsed.options, ifsdrift::host::machine_settings::from_environment(), stdout, progress);
    const std::string error = r.run();
    ifsdrift::host::session& session = r.session();
    const bool written = session.write_program_output();
    if (!error.empty()) {
        // File names in it came from the command line.
        std::fprintf(stderr, "ifsdrift-render: %s\n", ifsdrift::host::escape_control_characters(error).c_str());
    } else if (!written && session.signal_number() == 0) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
    }
    // Stopped by a signal (SIGPIPE too: the reader of the trace went away):
    // the temporary files are gone; the process ends by it.
    return ifsdrift::host::end_process(session.how_it_ends());
}
