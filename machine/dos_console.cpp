#include "machine/dos_console.hpp"

#include <stdexcept>

namespace ifsdrift::pc {

bool dos_console::push_key(keystroke key) {
    if (count_ == type_ahead_keys) return false;  // the BIOS beeps and drops it
    buffer_[(head_ + count_) % type_ahead_keys] = key;
    ++count_;
    return true;
}

void dos_console::clear() {
    head_ = 0;
    count_ = 0;
    scan_code_pending_ = false;
    break_requested_ = false;
}

keystroke dos_console::pop() {
    const keystroke key = buffer_[head_];
    head_ = (head_ + 1) % type_ahead_keys;
    --count_;
    return key;
}

void dos_console::terminate_on_break() {
    // DOS's default break handler ends the program; the type-ahead goes with it.
    clear();
    throw program_terminated{0};
}

std::uint8_t dos_console::input_status() {
    if (host_ != nullptr) host_->console_poll();
    if (break_requested_) terminate_on_break();
    if (!scan_code_pending_ && count_ > 0 && buffer_[head_].character == ctrl_c) terminate_on_break();
    return (scan_code_pending_ || count_ > 0) ? 0xFF : 0x00;
}

std::uint8_t dos_console::direct_input() {
    if (scan_code_pending_) {
        scan_code_pending_ = false;
        return pending_scan_code_;
    }
    while (count_ == 0) {
        if (host_ == nullptr) throw std::logic_error("console input with no keyboard attached");
        host_->console_wait();
        // Function 07h ignores Ctrl-C, but a break request must still end a wait.
        if (break_requested_) terminate_on_break();
    }
    const keystroke key = pop();
    if (key.character == 0) {
        scan_code_pending_ = true;
        pending_scan_code_ = key.scan_code;
    }
    return key.character;
}

}  // namespace ifsdrift::pc
