// The emulated PC that the program runs on: the VGA adapter and its BIOS, the
// DOS console, a calendar clock, standard output and memory. A host builds
// one, attaches itself to the console and runs the program's entry routine.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "machine/dos_console.hpp"
#include "machine/memory.hpp"
#include "machine/vga_adapter.hpp"
#include "machine/video_bios.hpp"

namespace ifsdrift::pc {

// Calendar time in whole seconds: the host's clock, or a fixed time.
class calendar_clock {
public:
    std::int64_t seconds() const {
        return fixed_ ? *fixed_ : static_cast<std::int64_t>(std::time(nullptr));
    }
    void fix(std::int64_t seconds) { fixed_ = seconds; }

private:
    std::optional<std::int64_t> fixed_;
};

// What the program writes to standard output, kept until the host flushes it
// when the program ends.
class standard_output {
public:
    void write(std::string_view text) { text_ += text; }
    const std::string& text() const { return text_; }
    std::string take() { return std::exchange(text_, {}); }

private:
    std::string text_;
};

struct run_result {
    int status = 0;
    bool ended_by_break = false;  // DOS ended the program on a break request
};

class machine {
public:
    machine() = default;
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    vga_adapter vga;
    video_bios bios{vga};
    dos_console console;
    calendar_clock clock;
    standard_output output;
    memory_allocator memory;

    // Runs a program to its end: its return, or DOS ending it on a break.
    // Memory it still holds is released afterwards, as DOS does.
    run_result run(const std::function<int(machine&)>& entry);
};

}  // namespace ifsdrift::pc
