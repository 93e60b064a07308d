#include "hosts/common/session.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ifsdrift::host {
namespace {

// A whole number, all of text, with no sign.
std::optional<int> read_number(std::string_view text) {
    int value = 0;
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> test_clock_seconds() {
    const char* text = std::getenv("IFSDRIFT_TEST_CLOCK");
    if (text == nullptr) return std::nullopt;
    std::int64_t seconds = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
    if (error != std::errc{} || end != view.data() + view.size() || view.empty()) return std::nullopt;
    return seconds;
}

std::vector<int> test_failing_allocations() {
    const char* text = std::getenv("IFSDRIFT_TEST_FAIL_ALLOCATION");
    if (text == nullptr) return {};
    std::vector<int> numbers;
    std::string_view rest(text);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::optional<int> number = read_number(rest.substr(0, comma));
        if (!number) return {};
        numbers.push_back(*number);
        if (comma == std::string_view::npos) return numbers;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

int exit_status(const run_end& end) {
    switch (end.cause) {
    case stop_cause::program_returned: return end.program_status;
    case stop_cause::run_complete: return 0;
    case stop_cause::window_closed: return 0;
    case stop_cause::break_typed: return 128 + SIGINT;
    case stop_cause::stop_signal: return 128 + end.signal_number;
    case stop_cause::terminal_gone: return 128 + SIGHUP;
    case stop_cause::output_failed: return 1;
    case stop_cause::host_failed: return 1;
    case stop_cause::usage_error: return 2;
    }
    return 1;
}

void stop_record::record(stop_cause cause) {
    if (cause == stop_cause::terminal_gone || cause == stop_cause::output_failed) {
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

void session::run(pc::console_host& host, frame_observer* observer) {
    machine_->console.attach(&host);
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
    const bool typed = machine_->console.push_key(key);
    if (key.character != pc::ctrl_c) return;
    stops_.record(break_cause);
    if (!typed) machine_->console.request_break();
}

int session::signal_number() const { return stops_.signal_number(); }

run_end session::end() const { return stops_.end(result_); }

int session::finish(std::string_view report) {
    if (!write_program_output(machine_->output.take())) stops_.record(stop_cause::output_failed);
    if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stderr);
    return exit_status();
}

bool write_program_output(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace ifsdrift::host
