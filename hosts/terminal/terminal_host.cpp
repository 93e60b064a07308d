#include "hosts/terminal/terminal_host.hpp"

#include <unistd.h>

#include <cstdio>

namespace ifsdrift::terminal {

bool terminal_available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int run_terminal_host(const host::host_options&) {
    std::fputs("ifsdrift: the terminal display is not built yet\n", stderr);
    return 1;
}

}  // namespace ifsdrift::terminal
