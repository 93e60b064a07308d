#include "hosts/common/session.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "hosts/common/outside_text.hpp"
#include "hosts/common/print_screen.hpp"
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

// One bad item drops the whole list: "3,x" gives no numbers, not just 3.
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

machine_settings machine_settings::from_environment() {
    return {test_clock_seconds(), test_failing_allocations()};
}

// Counts the frames (the program polls the keyboard once a frame) around the
// host's own poll, and types the script between the host's two steps.
class session::console final : public pc::console_host {
public:
    console(session& owner, run_host& host) : owner_(owner), host_(host) {}
    // The frame is counted before the host polls, so a key the host passes on during its poll is
    // logged under the new frame. Once a break is pending, no script key is typed.
    void console_poll() override {
        owner_.frame_begun();
        host_.console_poll();
        if (owner_.stopping()) return;
        if (owner_.type_script_keys()) host_.script_typed();
    }
    void console_wait() override { host_.console_wait(); }

private:
    session& owner_;
    run_host& host_;
};

session::session(const machine_settings& settings, run_plan plan, interrupted_calls calls)
    : machine_(std::make_unique<pc::machine>()),
      plan_(std::move(plan)) {
    install_stop_signals(calls);
    // The program takes only its seed from the clock.
    machine_->clock.fix(plan_.seed);
    for (int number : settings.failing_allocations) machine_->memory.fail_allocation(number);
    typed_.reserve(plan_.script.keys.size());  // a script's keys cost nothing as they are typed
    // The writer keeps the addresses of this session's members, so the session must not move while
    // the writer is in use.
    if (plan_.replay_file) plan_.replay_file->keep_run_of(typed_, screen_crcs_);
    if (plan_.replay_check) plan_.replay_check->keep_screens_of(screen_crcs_);
    keeps_screen_crcs_ = plan_.replay_file || plan_.replay_check;
}

session::~session() = default;

void session::frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) {
    locked_maps_ = locked_maps;
    maps_ = maps;
}

void session::frame_begun() {
    ++frames_;
    // Taken at the poll: the program may change the screen after its last
    // frame (setting text mode), which no replay holds it to.
    if (keeps_screen_crcs_) screen_crcs_.add(machine_->vga);
}

bool session::type_script_keys() {
    const std::vector<scripted_key>& keys = plan_.script.keys;
    // The keys must be in frame order, since the first one not yet due holds back those after it.
    // With keys at frames 3, 3 and 7, the third poll types two.
    while (next_script_key_ < keys.size() && keys[next_script_key_].frame <= frames_) {
        const pc::keystroke key = keys[next_script_key_++].key;
        // A Ctrl-C in the script ends the run as scripted, not as an interruption.
        type(key, key, stop_cause::run_complete);
    }
    if (!plan_.script.frames || frames_ < *plan_.script.frames) return true;
    // The last frame's keys are typed before this point. A playback's limit is the recording's
    // frame count, so this is the frame the check takes.
    if (plan_.replay_check) replay_diverged(offer_frame(*plan_.replay_check));
    stop(stop_cause::run_complete);
    return false;
}

std::span<const scripted_key> session::script_keys_left() const {
    return std::span<const scripted_key>(plan_.script.keys).subspan(next_script_key_);
}

void session::run(run_host& host) {
    console counter(*this, host);
    machine_->console.attach(&counter);
    result_ = machine_->run([this](pc::machine& pc) { return program_main(pc, this); });
    machine_->console.attach(nullptr);
    // A signal that came as the program was ending counts too.
    stops_.record_signal(stop_signal());
}

void session::stop(stop_cause cause) {
    stops_.record(cause);
    machine_->console.request_break();
}

bool session::stopping() {
    // A signal already recorded does not request the break again.
    if (const int signal_number = stop_signal(); signal_number != 0 && stops_.signal_number() == 0) {
        stops_.record_signal(signal_number);
        machine_->console.request_break();
    }
    return machine_->console.break_requested();
}

void session::type_key(pc::keystroke key) {
    // The key that ends a pause goes no further: it is not typed and does not end a playback.
    if (paused_) {
        paused_ = false;
        return;
    }
    if (plan_.playback) {
        playback_cut_short_ = true;
        stop(stop_cause::run_complete);  // the person's keys end the playback
        return;
    }
    type(key, as_recorded(key), stop_cause::break_typed);
}

void session::type(pc::keystroke key, pc::keystroke kept, stop_cause break_cause) {
    const bool typed = machine_->console.push_key(key);
    // Only keys the buffer took are logged, so a replay leaves out those the program never
    // received.
    if (typed) typed_.push_back({frames_, kept});
    if (key.character != pc::ctrl_c) return;
    stops_.record(break_cause);
    // A Ctrl-C the buffer refused still has to end the run, so the break is requested directly.
    if (!typed) machine_->console.request_break();
}

int session::signal_number() const { return stops_.signal_number(); }

run_end session::end() const { return stops_.end(result_); }

std::string session::offer_frame(frame_sink& sink) {
    frame_sink* const sinks[] = {&sink};
    return at_once_.offer(machine_->vga, frame_described(machine_->vga, frames_, locked_maps_, maps_), sinks);
}

void session::capture_screen() {
    if (!print_screen_) print_screen_ = std::make_unique<print_screen>(plan_.capture_directory, plan_.program, plan_.seed);
    print_screen_->request(key_script_text(typed_));
    if (const std::string error = offer_frame(*print_screen_); !error.empty()) {
        // The folder's name came from the command line.
        std::fprintf(stderr, "ifsdrift: Print Screen: %s\n", escape_control_characters(error).c_str());
    }
}

void session::replay_diverged(std::string divergence) {
    // The first divergence stands, so the check at the end cannot replace one found at the last
    // frame.
    if (divergence.empty() || !replay_divergence_.empty()) return;
    replay_divergence_ = std::move(divergence);
    stop(stop_cause::replay_diverged);
}

// A run that a person, a signal or a failure ended sooner is not held to
// the recording.
void session::settle_replay() {
    if (!plan_.replay_check || replay_settled_) return;
    replay_settled_ = true;
    const stop_cause cause = end().cause;
    // A person's key during a playback also stops with run_complete, so the flag tells the two
    // apart. If the program returns at frame 320 of a 500-frame recording, the run counts as too
    // short; if a key stopped it there, it does not.
    const bool by_itself = cause == stop_cause::program_returned || (cause == stop_cause::run_complete && !playback_cut_short_);
    replay_diverged(plan_.replay_check->finish(by_itself, frames_));
}

bool session::write_program_output() {
    const bool written = host::write_program_output(machine_->output.take());
    if (!written) stops_.record(stop_cause::output_failed);
    return written;
}

process_end session::finish(std::string_view report) {
    settle_replay();
    if (!replay_divergence().empty()) std::fprintf(stderr, "ifsdrift: %s\n", replay_divergence().c_str());
    if (print_screen_) print_screen_->finish(true, frames_);  // each picture is in place already
    if (plan_.replay_file) {
        if (const std::string error = plan_.replay_file->finish(true, frames_); !error.empty()) {
            std::fprintf(stderr, "ifsdrift: %s\n", escape_control_characters(error).c_str());
            stops_.record(stop_cause::output_failed);
        }
    }
    write_program_output();
    if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stderr);
    stops_.record_signal(stop_signal());
    return how_process_ends(end());
}

// Here, not with the rest of the plan: the page, which has no command line,
// plays replays back too.
void play_back(run_plan& plan, formats::replay replay) {
    plan.script = {replay.keys, replay.frames};
    plan.replay_check = std::make_unique<replay_check>(replay);
    plan.playback = std::move(replay);
}

bool write_program_output(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush is tested first so that it runs even after a short write; buffered text may fail
    // only here.
    return std::fflush(stdout) == 0 && written;
}

}  // namespace ifsdrift::host
