// ifsdrift: the program a person runs, on the desktop or in a terminal.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/command_line.hpp"
#include "hosts/common/host_options.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/common/session.hpp"
#include "hosts/common/standard_streams.hpp"
#include "hosts/common/vector_path_setting.hpp"
#include "hosts/desktop/window_host.hpp"
#include "hosts/desktop/window_system.hpp"
#include "hosts/terminal/terminal_host.hpp"

#if defined(__SANITIZE_ADDRESS__)
// In a sanitized build: the system's graphics and D-Bus libraries leave blocks
// allocated at exit, some from modules already unloaded, which no suppression
// can name. The program and the hosts' own code are leak-checked through the
// test binaries that link them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

#ifndef IFSDRIFT_VERSION
#define IFSDRIFT_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace ifsdrift;
    host::open_closed_standard_streams();
    const host::parsed_host_options parsed = host::parse_host_options({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        host::print_usage_error("ifsdrift", parsed.error);
        return host::exit_status(host::stop_cause::usage_error);
    }
    const host::host_options& options = parsed.options;
    if (options.help) {
        std::fputs(host::host_usage_text, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("ifsdrift %s\n", IFSDRIFT_VERSION);
        return 0;
    }
    formats::remember_file_mode();
    host::use_vector_path_from_environment();
    const host::machine_settings settings = host::machine_settings::from_environment();
    host::prepared_run prepared = host::prepare_run(options, settings.clock_seconds, std::string("ifsdrift ") + IFSDRIFT_VERSION);
    if (!prepared.error.empty()) {
        host::print_refusal("ifsdrift", prepared);
        return prepared.exit_status;
    }
    host::run_plan& plan = prepared.plan;
    // A run stopped by a signal ends by that signal, once the screen is restored.
    if (options.terminal) return host::end_process(terminal::run_terminal_host(options, settings, std::move(plan)));
    if (const std::optional<host::process_end> end = desktop::run_window_host(options, settings, plan)) {
        return host::end_process(*end);
    }
    if (terminal::terminal_available()) return host::end_process(terminal::run_terminal_host(options, settings, std::move(plan)));
    std::fprintf(stderr, "ifsdrift: %s; try --terminal in a terminal\n",
                 desktop::no_window_system_message(desktop::current_window_system_environment()).c_str());
    return host::exit_status(host::stop_cause::host_failed);
}
