#include "hosts/common/session.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "hosts/common/recording/png_file.hpp"
#include "hosts/common/recording/replay_file.hpp"
#include "hosts/common/run_plan.hpp"
#include "hosts/common/whole_number.hpp"
#include "machine/scan_out.hpp"

namespace ifsdrift::host {
namespace {

std::optional<std::int64_t> test_clock_seconds() {
    const char* text = std::getenv("IFSDRIFT_TEST_CLOCK");
    if (text == nullptr) return std::nullopt;
    const whole_number seconds = read_whole_number(text, minus_sign::allowed);
    if (seconds.reading != number_reading::good) return std::nullopt;
    return seconds.value;
}

std::vector<int> test_failing_allocations() {
    const char* text = std::getenv("IFSDRIFT_TEST_FAIL_ALLOCATION");
    if (text == nullptr) return {};
    constexpr number_range allocation_numbers{0, std::numeric_limits<int>::max()};
    std::vector<int> numbers;
    std::string_view rest(text);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::optional<std::int64_t> number = whole_number_in(rest.substr(0, comma), allocation_numbers);
        if (!number) return {};
        numbers.push_back(static_cast<int>(*number));
        if (comma == std::string_view::npos) return numbers;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

process_end how_process_ends(const run_end& end) {
    switch (end.cause) {
    case stop_cause::program_returned: return {end.program_status};
    case stop_cause::run_complete: return {0};
    case stop_cause::window_closed: return {0};
    // A key, not a signal: the status a shell gives for Ctrl-C.
    case stop_cause::break_typed: return {128 + SIGINT};
    case stop_cause::stop_signal: return {128 + end.signal_number, end.signal_number};
    // Seen as input or output ending, not as SIGHUP (that one counts as a signal).
    case stop_cause::terminal_gone: return {128 + SIGHUP};
    case stop_cause::output_failed: return {1};
    case stop_cause::replay_diverged: return {1};
    case stop_cause::host_failed: return {1};
    case stop_cause::usage_error: return {2};
    }
    return {1};
}

int end_process(const process_end& end) {
    if (end.signal_number != 0) end_by_signal(end.signal_number);
    return end.status;
}

void stop_record::record(stop_cause cause) {
    if (cause == stop_cause::terminal_gone || cause == stop_cause::output_failed || cause == stop_cause::replay_diverged) {
        if (!failure_) failure_ = cause;
    } else if (!request_) {
        request_ = cause;
    }
}

run_end stop_record::end(const pc::run_result& result) const {
    if (signal_ != 0) return {stop_cause::stop_signal, 0, signal_};
    if (failure_) return {*failure_};
    if (!result.ended_by_break) return {stop_cause::program_returned, result.status};
    return {request_.value_or(stop_cause::run_complete)};
}

machine_settings machine_settings::from_environment() {
    return {test_clock_seconds(), test_failing_allocations()};
}

session::session(const machine_settings& settings, interrupted_calls calls) : machine_(std::make_unique<pc::machine>()) {
    install_stop_signals(calls);
    if (settings.clock_seconds) machine_->clock.fix(*settings.clock_seconds);
    for (int number : settings.failing_allocations) machine_->memory.fail_allocation(number);
}

// Counts the frames (the program polls the keyboard once a frame) around the
// host's own poll, for the record, the replay and the captures.
class session::frame_counter final : public pc::console_host {
public:
    frame_counter(session& owner, pc::console_host& host) : owner_(owner), host_(host) {}
    void console_poll() override {
        owner_.frame_begun();
        host_.console_poll();
        owner_.frame_ended();
    }
    void console_wait() override { host_.console_wait(); }

private:
    session& owner_;
    pc::console_host& host_;
};

namespace {

machine_settings seeded(const run_plan& plan) {
    machine_settings settings = machine_settings::from_environment();
    settings.clock_seconds = plan.seed;  // the program takes only its seed from the clock
    return settings;
}

}  // namespace

session::session(run_plan& plan) : session(seeded(plan)) { plan_ = &plan; }

void session::frame_begun() {
    ++frames_;
    if (plan_ != nullptr && (plan_->record || plan_->playback)) last_frame_.take(machine_->vga);
}

void session::frame_ended() {
    if (plan_ == nullptr || !plan_->playback || stopping()) return;
    const recording::replay& replay = *plan_->playback;
    while (next_replay_key_ < replay.keys.size() && replay.keys[next_replay_key_].frame <= frames_) {
        const scripted_key& key = replay.keys[next_replay_key_++];
        if (machine_->console.push_key(key.key)) typed_.push_back({frames_, key.key});
        if (key.key.character == pc::ctrl_c) stops_.record(stop_cause::run_complete);
    }
    if (frames_ >= replay.frames) stop(stop_cause::run_complete);
}

void session::run(pc::console_host& host, frame_observer* observer) {
    frame_counter counter(*this, host);
    machine_->console.attach(&counter);
    result_ = machine_->run([observer](pc::machine& pc) { return program_main(pc, observer); });
    machine_->console.attach(nullptr);
    // A signal that came as the program was ending counts too.
    stops_.record_signal(stop_signal());
}

void session::stop(stop_cause cause) {
    stops_.record(cause);
    machine_->console.request_break();
}

bool session::stopping() {
    if (const int signal_number = stop_signal(); signal_number != 0 && stops_.signal_number() == 0) {
        stops_.record_signal(signal_number);
        machine_->console.request_break();
    }
    return machine_->console.break_requested();
}

void session::type_key(pc::keystroke key, stop_cause break_cause) {
    if (paused_) {
        paused_ = false;
        return;
    }
    if (plan_ != nullptr && plan_->playback) {
        stop(stop_cause::run_complete);  // the user's keys end the playback
        return;
    }
    const bool typed = machine_->console.push_key(key);
    // Kept for the record and for Print Screen; ifsdrift-render keeps its own script.
    if (typed && plan_ != nullptr) typed_.push_back({frames_, as_recorded(key)});
    if (key.character != pc::ctrl_c) return;
    stops_.record(break_cause);
    if (!typed) machine_->console.request_break();
}

int session::signal_number() const { return stops_.signal_number(); }

run_end session::end() const { return stops_.end(result_); }

void session::capture_screen() {
    const std::string name = "ifsdrift-" + std::to_string(seed()) + "-" + std::to_string(frames_) + ".png";
    const std::string directory = plan_ != nullptr ? plan_->capture_directory : std::string();
    const std::string path = directory.empty() ? name : directory + "/" + name;
    std::string error = directory.empty() ? std::string() : recording::make_frame_directory(directory);
    if (error.empty()) {
        std::vector<std::uint8_t> indices(pc::screen_pixels);
        pc::scan_out_indices(machine_->vga, std::span<std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels));
        recording::rgb_palette palette{};
        for (int i = 0; i < pc::palette_registers; ++i) palette[i] = machine_->vga.index_rgb(i);
        const std::string program = plan_ != nullptr ? plan_->program : std::string("ifsdrift");
        error = recording::write_png(path, std::span<const std::uint8_t, pc::screen_pixels>(indices.data(), pc::screen_pixels),
                                     palette, recording::frame_text(program, seed(), frames_, key_script_text(typed_)));
    }
    if (!error.empty()) {
        std::fprintf(stderr, "ifsdrift: Print Screen: %s\n", error.c_str());
    }
}

void session::finish_record() {
    recording::output_file& file = *plan_->record;
    std::string error;
    if (frames_ == 0) {
        file.abandon();
        error = file.path() + " not written: the program drew no frame";
    } else {
        const recording::replay run{seed(), frames_, typed_, last_frame_.crc32()};
        const std::string text = recording::replay_text(run, plan_->program);
        if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
            error = "cannot write " + file.path();
            file.abandon();
        } else {
            error = file.commit();
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "ifsdrift: %s\n", error.c_str());
        stops_.record(stop_cause::output_failed);
    }
}

void session::check_replay() {
    const recording::replay& replay = *plan_->playback;
    // Ended sooner by a key, a signal or the window: nothing to check. The
    // program ending itself sooner is a divergence too.
    const stop_cause cause = end().cause;
    const bool ran_out = cause == stop_cause::run_complete && frames_ >= replay.frames;
    if (!ran_out && cause != stop_cause::program_returned) return;
    const std::string divergence = recording::replay_divergence(replay, frames_, last_frame_.crc32());
    if (divergence.empty()) return;
    std::fprintf(stderr, "ifsdrift: %s\n", divergence.c_str());
    stops_.record(stop_cause::replay_diverged);
}

process_end session::finish(std::string_view report) {
    if (plan_ != nullptr && plan_->record) finish_record();
    if (plan_ != nullptr && plan_->playback) check_replay();
    if (!write_program_output(machine_->output.take())) stops_.record(stop_cause::output_failed);
    if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stderr);
    stops_.record_signal(stop_signal());
    return how_it_ends();
}

bool write_program_output(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace ifsdrift::host
