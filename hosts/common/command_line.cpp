#include "hosts/common/command_line.hpp"

#include <cstdio>

namespace ifsdrift::host {

std::string usage_error_text(std::string_view program, std::string_view problem) {
    std::string text(program);
    text.append(": ");
    // A control character of an argument (a line end, an escape) written as
    // \xHH: the problem stays one line and cannot steer the terminal.
    for (const char c : problem) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text.append(escaped);
        } else {
            text.push_back(c);
        }
    }
    text.append("\nTry '").append(program).append(" --help'.\n");
    return text;
}

void print_usage_error(std::string_view program, std::string_view problem) {
    std::fputs(usage_error_text(program, problem).c_str(), stderr);
}

}  // namespace ifsdrift::host
