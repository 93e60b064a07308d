// ifsdrift-render: the program headless, with a scripted keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/command_line.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/standard_streams.hpp"
#include "hosts/common/vector_path_setting.hpp"
#include "hosts/render/options.hpp"
#include "hosts/common/formats/output_file.hpp"
#include "hosts/render/progress.hpp"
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
    // The trace through a stream of its own, whose writes a stop signal can
    // end when nobody reads them.
    std::FILE* trace = stdout;
    if (parsed.options.trace) {
        const int descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (std::FILE* stopping = descriptor >= 0 ? ifsdrift::formats::open_stopping_stream(descriptor) : nullptr) trace = stopping;
    }
    static char trace_buffer[1 << 16];
    std::setvbuf(trace, trace_buffer, _IOFBF, sizeof trace_buffer);
    const render_options& options = parsed.options;
    const bool on_a_terminal = isatty(STDERR_FILENO);
    std::FILE* progress = !options.quiet && on_a_terminal ? stderr : nullptr;
    // A script reads what a timing run measured from its one line instead.
    const bool timing_run = !options.trace && !options.png_directory && !options.gif_path && !options.still_path;
    const bool timing_line_wanted = timing_run && !options.quiet && !on_a_terminal;
    const auto started = std::chrono::steady_clock::now();
    renderer r(options, ifsdrift::host::machine_settings::from_environment(), trace, progress);
    const std::string error = r.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ifsdrift::host::session& session = r.session();
    bool written = trace == stdout || std::fclose(trace) == 0;
    int write_errno = written ? 0 : errno;
    if (!session.write_program_output() && written) {
        written = false;
        write_errno = errno;
    }
    // The trace's last lines met a reader gone: the end any filter has.
    if (!written && write_errno == EPIPE && error.empty() && session.signal_number() == 0) {
        using namespace ifsdrift::host;
        return end_process(how_process_ends(run_end{stop_cause::stop_signal, 0, SIGPIPE}));
    }
    if (!error.empty()) {
        // File names in it came from the command line.
        std::fprintf(stderr, "ifsdrift-render: %s\n", ifsdrift::host::escape_control_characters(error).c_str());
    } else if (!written && session.signal_number() == 0) {
        std::fprintf(stderr, "ifsdrift-render: cannot write standard output\n");
    } else if (timing_line_wanted && session.how_it_ends().status == 0) {
        std::fputs(timing_line(session.frames_drawn(), seconds).c_str(), stderr);
    }
    // Stopped by a signal (SIGPIPE too: the reader of the trace went away):
    // the temporary files are gone; the process ends by it.
    return ifsdrift::host::end_process(session.how_it_ends());
}
