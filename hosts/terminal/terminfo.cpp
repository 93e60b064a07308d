#include "hosts/terminal/terminfo.hpp"

#include <unistd.h>

// term.h defines macros for every capability name (columns, lines, ...): it
// stays in this file alone.
#include <term.h>

namespace ifsdrift::terminal {

bool terminfo_describes_direct_colour(const char* term) {
    if (term == nullptr || *term == '\0') return false;
    int error = 0;
    // With an error pointer, a missing entry is reported, never printed or fatal.
    if (setupterm(term, STDOUT_FILENO, &error) != 0) return false;  // 0: OK
    char rgb[] = "RGB", tc[] = "Tc";
    const char* rgb_string = tigetstr(rgb);
    const bool direct = tigetflag(rgb) > 0 || tigetnum(rgb) > 0 || tigetflag(tc) > 0 ||
                        (rgb_string != nullptr && rgb_string != reinterpret_cast<char*>(-1));
    del_curterm(cur_term);
    return direct;
}

}  // namespace ifsdrift::terminal
