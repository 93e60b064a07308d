#include "machine/keyboard.hpp"

#include <array>
#include <cctype>
#include <string>

namespace ifsdrift::pc {
namespace {

struct named {
    std::string_view name;
    keystroke key;
};

constexpr std::array<named, 15> names = {{
    {"space", {' ', scan::space}},
    {"esc", {27, scan::escape}},
    {"enter", {13, scan::enter}},
    {"tab", {9, scan::tab}},
    {"backspace", {8, scan::backspace}},
    {"up", {0, scan::up}},
    {"down", {0, scan::down}},
    {"left", {0, scan::left}},
    {"right", {0, scan::right}},
    {"home", {0, scan::home}},
    {"end", {0, scan::end}},
    {"pgup", {0, scan::page_up}},
    {"pgdn", {0, scan::page_down}},
    {"ins", {0, scan::insert}},
    {"del", {0, scan::del}},
}};

}  // namespace

std::optional<keystroke> named_key(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const named& n : names) {
        if (n.name == lower) return n.key;
    }
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int number = 0;
        for (std::size_t i = 1; i < lower.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
            number = number * 10 + (lower[i] - '0');
        }
        if (lower[1] != '0' && number >= 1 && number <= 12) return keystroke{0, scan::function_key(number)};
    }
    return std::nullopt;
}

}  // namespace ifsdrift::pc
