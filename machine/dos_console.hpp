// The DOS console services of interrupt 21h that the program calls, over the
// BIOS type-ahead buffer, and the break request that DOS acts on.
#pragma once

#include <array>
#include <cstdint>

namespace ifsdrift::pc {

// A keystroke as the BIOS keeps it: the character and the scan code. Keys
// without a character (function keys, cursor keys, Alt+key) have character 0.
struct keystroke {
    std::uint8_t character = 0;
    std::uint8_t scan_code = 0;
};

// The host gets control where DOS would give it: at the console status poll
// (once a frame, after the frame is on the screen) and while the program
// waits for a key. There it shows the screen, collects input and paces.
class console_host {
public:
    virtual ~console_host() = default;
    virtual void console_poll() = 0;
    // Called repeatedly while the program waits for a key and none is there.
    virtual void console_wait() { console_poll(); }
};

// Thrown where DOS ends the program on a break request; the machine catches it.
struct program_terminated {
    int status = 0;
};

inline constexpr std::uint8_t ctrl_c = 0x03;

class dos_console {
public:
    static constexpr int type_ahead_keys = 15;  // the BIOS buffer keeps 16 words, one always free

    void attach(console_host* host) { host_ = host; }

    // The keyboard side: false when the buffer is full and the key is dropped.
    bool push_key(keystroke key);
    bool push_key(std::uint8_t character, std::uint8_t scan_code = 0) { return push_key({character, scan_code}); }
    // Ctrl-Break, or any request to stop the program at its next console call.
    void request_break() { break_requested_ = true; }
    bool break_requested() const { return break_requested_; }
    int keys_waiting() const { return count_; }
    void clear();

    // Interrupt 21h, function 0Bh: FFh when a key is waiting, else 00h. Acts
    // on a break request or a Ctrl-C at the head of the buffer by ending the
    // program (throws program_terminated).
    std::uint8_t input_status();
    // Interrupt 21h, function 07h: the next character without echo, waiting
    // for one; for a key without a character, 0 and then its scan code.
    std::uint8_t direct_input();

private:
    keystroke pop();
    [[noreturn]] void terminate_on_break();

    std::array<keystroke, type_ahead_keys> buffer_{};
    int head_ = 0;
    int count_ = 0;
    bool scan_code_pending_ = false;
    std::uint8_t pending_scan_code_ = 0;
    bool break_requested_ = false;
    console_host* host_ = nullptr;
};

}  // namespace ifsdrift::pc
