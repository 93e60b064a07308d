// One run of the program as a host gives it: what decides how it ended, the
// exit status for each way out, and the machine's test settings.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/session.hpp"

namespace ifsdrift::host {
namespace {

TEST(how_process_ends, each_way_out_ends_as_the_ways_out_table_gives) {
    const struct {
        run_end end;
        int status;
        int killed_by;
    } cases[] = {
        {{stop_cause::program_returned, 0}, 0, 0},
        {{stop_cause::program_returned, 1}, 1, 0},  // an allocation failure
        {{stop_cause::run_complete}, 0, 0},
        {{stop_cause::window_closed}, 0, 0},
        {{stop_cause::break_typed}, 130, 0},  // a key, not a signal
        {{stop_cause::stop_signal, 0, SIGINT}, 130, SIGINT},
        {{stop_cause::stop_signal, 0, SIGTERM}, 143, SIGTERM},
        {{stop_cause::stop_signal, 0, SIGHUP}, 129, SIGHUP},
        {{stop_cause::stop_signal, 0, SIGQUIT}, 131, SIGQUIT},
        {{stop_cause::stop_signal, 0, SIGPIPE}, 141, SIGPIPE},
        {{stop_cause::stop_signal, 0, SIGRTMAX}, 128 + SIGRTMAX, SIGRTMAX},
        {{stop_cause::terminal_gone}, 129, 0},
        {{stop_cause::output_failed}, 1, 0},
        {{stop_cause::host_failed}, 1, 0},
        {{stop_cause::usage_error}, 2, 0},
    };
    for (const auto& c : cases) {
        const process_end end = how_process_ends(c.end);
        EXPECT_EQ(end.status, c.status) << "cause " << static_cast<int>(c.end.cause);
        EXPECT_EQ(end.signal_number, c.killed_by) << "cause " << static_cast<int>(c.end.cause);
    }
}

// What the host saw, in order: a cause recorded, or a signal (a number).
struct seen {
    std::optional<stop_cause> cause;
    int signal_number = 0;
};

TEST(stop_record, decides_the_end_by_what_came_and_how_the_program_ended) {
    const pc::run_result returned{0, false}, failed{1, false}, broken{0, true};
    const struct {
        const char* name;
        std::vector<seen> events;
        pc::run_result result;
        stop_cause cause;
        int status;
    } cases[] = {
        {"nothing: the program's own end", {}, returned, stop_cause::program_returned, 0},
        {"an allocation failure", {}, failed, stop_cause::program_returned, 1},
        {"a break with nothing recorded", {}, broken, stop_cause::run_complete, 0},
        {"Ctrl-C typed and reached", {{stop_cause::break_typed}}, broken, stop_cause::break_typed, 130},
        {"Ctrl-C typed but a quit key read first", {{stop_cause::break_typed}}, returned, stop_cause::program_returned, 0},
        {"the first request counts", {{stop_cause::window_closed}, {stop_cause::break_typed}}, broken,
         stop_cause::window_closed, 0},
        {"the first request counts, the other way", {{stop_cause::break_typed}, {stop_cause::window_closed}}, broken,
         stop_cause::break_typed, 130},
        {"a signal beats a request", {{stop_cause::window_closed}, {std::nullopt, SIGTERM}}, broken,
         stop_cause::stop_signal, 143},
        {"a signal beats a failure", {{stop_cause::terminal_gone}, {std::nullopt, SIGHUP}}, broken,
         stop_cause::stop_signal, 129},
        {"the first signal counts", {{std::nullopt, SIGINT}, {std::nullopt, SIGTERM}}, broken, stop_cause::stop_signal, 130},
        {"the terminal gone beats Ctrl-C", {{stop_cause::break_typed}, {stop_cause::terminal_gone}}, broken,
         stop_cause::terminal_gone, 129},
        {"a write failure beats the program's end", {{stop_cause::output_failed}}, returned, stop_cause::output_failed, 1},
        {"a write failure beats the frames done", {{stop_cause::run_complete}, {stop_cause::output_failed}}, broken,
         stop_cause::output_failed, 1},
        {"the first failure counts", {{stop_cause::output_failed}, {stop_cause::terminal_gone}}, broken,
         stop_cause::output_failed, 1},
    };
    for (const auto& c : cases) {
        stop_record record;
        for (const seen& event : c.events) {
            if (event.cause) record.record(*event.cause);
            if (event.signal_number != 0) record.record_signal(event.signal_number);
        }
        const run_end end = record.end(c.result);
        EXPECT_EQ(end.cause, c.cause) << c.name;
        EXPECT_EQ(how_process_ends(end).status, c.status) << c.name;
        EXPECT_EQ(how_process_ends(end).signal_number, end.cause == stop_cause::stop_signal ? end.signal_number : 0) << c.name;
    }
}

// A console that does what the test says at each poll, and ends the run
// after a hundred frames if nothing else has.
class scripted_console final : public pc::console_host {
public:
    scripted_console(session& run, std::function<void(session&, int)> at_poll) : run_(run), at_poll_(std::move(at_poll)) {}
    void console_poll() override {
        at_poll_(run_, ++polls);
        if (run_.stopping()) return;
        if (polls >= 100) run_.stop(stop_cause::run_complete);
    }
    int polls = 0;

private:
    session& run_;
    std::function<void(session&, int)> at_poll_;
};

constexpr pc::keystroke ctrl_c{pc::ctrl_c, 0x2E};
constexpr pc::keystroke lock_one_map{'1', 0x02};  // a command: the program runs on
constexpr pc::keystroke quit{'x', 0x2D};

TEST(session, a_ctrl_c_at_the_head_of_the_buffer_breaks_with_130) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll == 3) s.type_key(ctrl_c);
    });
    run.run(console);
    EXPECT_EQ(run.end().cause, stop_cause::break_typed);
    EXPECT_EQ(run.how_it_ends().status, 130);
    EXPECT_LE(console.polls, 4);
}

TEST(session, a_ctrl_c_into_a_full_type_ahead_buffer_breaks_at_once) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll != 2) return;
        for (int i = 0; i < pc::dos_console::type_ahead_keys; ++i) s.type_key(lock_one_map);
        s.type_key(ctrl_c);  // no room: dropped, but the break is not
    });
    run.run(console);
    EXPECT_EQ(console.polls, 2) << "the program read a queued command first";
    EXPECT_EQ(run.how_it_ends().status, 130);
}

TEST(session, a_quit_key_read_before_a_ctrl_c_is_the_programs_own_end) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll != 2) return;
        s.type_key(quit);
        s.type_key(ctrl_c);
    });
    run.run(console);
    EXPECT_EQ(run.end().cause, stop_cause::program_returned);
    EXPECT_EQ(run.how_it_ends().status, 0);
}

TEST(session, a_request_to_stop_ends_the_program_at_its_next_poll) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll == 5) s.stop(stop_cause::window_closed);
    });
    run.run(console);
    EXPECT_EQ(console.polls, 5);
    EXPECT_EQ(run.end().cause, stop_cause::window_closed);
    EXPECT_EQ(run.how_it_ends().status, 0);
}

// Every signal whose default action ends the process (signal(7)): all but
// those that stop, continue or do nothing, SIGKILL, and the two that the C
// library keeps for itself below SIGRTMIN.
bool ends_the_process_by_default(int signal_number) {
    for (const int other : {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH, SIGKILL}) {
        if (signal_number == other) return false;
    }
    return signal_number < 32 || signal_number >= SIGRTMIN;
}

void no_core_files() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(stop_signals, are_every_signal_that_ends_the_process) {
    for (int n = 1; n < NSIG; ++n) {
        EXPECT_EQ(ends_the_process(n), ends_the_process_by_default(n)) << n << " " << signal_name(n);
    }
    EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(signal_name(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(signal_name(SIGRTMIN + 3), "SIGRTMIN+3");
    EXPECT_EQ(signal_name(SIGCHLD), "signal " + std::to_string(SIGCHLD));
}

// Each is seen at the next poll, the run ends there with its number, and
// the process ends by it, after what finish() writes.
TEST(session, a_stop_signal_ends_the_run_at_the_next_poll_and_the_process_by_that_signal) {
    for (int n = 1; n < NSIG; ++n) {
        if (!ends_the_process(n) || is_fault(n)) continue;
        SCOPED_TRACE(signal_name(n));
        // In a child: the signal's flag stays set for the life of the process.
        EXPECT_EXIT(
            {
                no_core_files();
                session run(machine_settings{});
                scripted_console console(run, [n](session&, int poll) {
                    if (poll == 3) std::raise(n);
                });
                run.run(console);
                if (console.polls != 3 || run.signal_number() != n) std::exit(99);
                const process_end end = run.finish("finished\n");
                if (end.status != 128 + n) std::exit(98);
                end_process(end);
                std::exit(97);
            },
            testing::KilledBySignal(n), "finished");
    }
}

TEST(session, a_signal_after_the_run_still_ends_the_process_by_it) {
    EXPECT_EXIT(
        {
            session run(machine_settings{});
            scripted_console console(run, [](session& s, int poll) {
                if (poll == 2) s.type_key(quit);
            });
            run.run(console);
            std::raise(SIGUSR1);  // while the host restores the screen
            end_process(run.finish());
            std::exit(97);
        },
        testing::KilledBySignal(SIGUSR1), "");
}

TEST(session, a_signal_ignored_from_the_start_stays_ignored) {
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);  // nohup
            session run(machine_settings{});
            scripted_console console(run, [](session&, int poll) {
                if (poll == 2) std::raise(SIGHUP);
            });
            run.run(console);
            const process_end end = run.finish();
            std::exit(console.polls == 100 && end.signal_number == 0 ? 0 : 99);
        },
        testing::ExitedWithCode(0), "");
}

void say_restored() {
    const char text[] = "restored\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
}

// A fault cannot wait for the poll: the restore a host set runs at once,
// then the signal ends the process as it would have.
TEST(session, a_fault_runs_the_restore_at_once_then_ends_the_process_by_it) {
    const struct {
        const char* name;
        int signal_number;
        void (*fault)();
    } cases[] = {
        {"SIGSEGV sent", SIGSEGV, [] { std::raise(SIGSEGV); }},
        {"SIGBUS sent", SIGBUS, [] { std::raise(SIGBUS); }},
        {"SIGFPE sent", SIGFPE, [] { std::raise(SIGFPE); }},
        {"abort()", SIGABRT, [] { std::abort(); }},
        {"an illegal instruction", SIGILL, [] { __builtin_trap(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                no_core_files();
                session run(machine_settings{});
                set_fault_restore(say_restored);
                scripted_console console(run, [&c](session&, int poll) {
                    if (poll == 3) c.fault();
                });
                run.run(console);
                std::exit(99);
            },
            testing::KilledBySignal(c.signal_number), "^restored\n$");
    }
}

TEST(session, the_machine_gets_the_settings_a_failing_allocation_ends_with_1_and_the_message) {
    session run(machine_settings{.clock_seconds = 1234, .failing_allocations = {3}});
    EXPECT_EQ(run.machine().clock.seconds(), 1234);
    scripted_console console(run, [](session&, int) {});
    run.run(console);
    EXPECT_EQ(console.polls, 0) << "no frame";
    EXPECT_EQ(run.machine().output.text(), rand_table_message);
    EXPECT_EQ(run.end().cause, stop_cause::program_returned);
    EXPECT_EQ(run.how_it_ends().status, 1);
}

TEST(machine_settings, come_from_the_test_variables_and_ignore_malformed_ones) {
    const struct {
        const char* clock;
        const char* failing;
        std::optional<std::int64_t> clock_seconds;
        std::vector<int> failing_allocations;
    } cases[] = {
        {nullptr, nullptr, std::nullopt, {}},
        {"1700000000", "3", 1700000000, {3}},
        {"-5", "0,2", -5, {0, 2}},
        {"12x", "1,", std::nullopt, {}},
        {"", "a", std::nullopt, {}},
        {" 7", "-1", std::nullopt, {}},
        {"9223372036854775808", "2147483648", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        };
        set("IFSDRIFT_TEST_CLOCK", c.clock);
        set("IFSDRIFT_TEST_FAIL_ALLOCATION", c.failing);
        const machine_settings settings = machine_settings::from_environment();
        EXPECT_EQ(settings.clock_seconds, c.clock_seconds) << (c.clock ? c.clock : "unset");
        EXPECT_EQ(settings.failing_allocations, c.failing_allocations) << (c.failing ? c.failing : "unset");
    }
    unsetenv("IFSDRIFT_TEST_CLOCK");
    unsetenv("IFSDRIFT_TEST_FAIL_ALLOCATION");
}

}  // namespace
}  // namespace ifsdrift::host
