// One run of the program as a host gives it: what decides how it ended, the
// exit status for each way out, and the machine's test settings.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "animation/program_main.hpp"
#include "hosts/common/session.hpp"

namespace ifsdrift::host {
namespace {

TEST(exit_status, each_way_out_has_the_status_the_ways_out_table_gives) {
    const struct {
        run_end end;
        int status;
    } cases[] = {
        {{stop_cause::program_returned, 0}, 0},
        {{stop_cause::program_returned, 1}, 1},  // an allocation failure
        {{stop_cause::run_complete}, 0},
        {{stop_cause::window_closed}, 0},
        {{stop_cause::break_typed}, 130},
        {{stop_cause::stop_signal, 0, SIGINT}, 130},
        {{stop_cause::stop_signal, 0, SIGTERM}, 143},
        {{stop_cause::stop_signal, 0, SIGHUP}, 129},
        {{stop_cause::terminal_gone}, 129},
        {{stop_cause::output_failed}, 1},
        {{stop_cause::host_failed}, 1},
        {{stop_cause::usage_error}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exit_status(c.end), c.status) << "cause " << static_cast<int>(c.end.cause);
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
        EXPECT_EQ(exit_status(end), c.status) << c.name;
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
    EXPECT_EQ(run.exit_status(), 130);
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
    EXPECT_EQ(run.exit_status(), 130);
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
    EXPECT_EQ(run.exit_status(), 0);
}

TEST(session, a_request_to_stop_ends_the_program_at_its_next_poll) {
    session run(machine_settings{});
    scripted_console console(run, [](session& s, int poll) {
        if (poll == 5) s.stop(stop_cause::window_closed);
    });
    run.run(console);
    EXPECT_EQ(console.polls, 5);
    EXPECT_EQ(run.end().cause, stop_cause::window_closed);
    EXPECT_EQ(run.exit_status(), 0);
}

TEST(session, a_stop_signal_ends_the_run_with_128_and_the_signal) {
    // In a child: the signal's flag stays set for the life of the process.
    EXPECT_EXIT(
        {
            session run(machine_settings{});
            scripted_console console(run, [](session&, int poll) {
                if (poll == 3) std::raise(SIGTERM);
            });
            run.run(console);
            std::exit(console.polls == 3 && run.signal_number() == SIGTERM ? run.exit_status() : 99);
        },
        testing::ExitedWithCode(143), "");
}

TEST(session, the_machine_gets_the_settings_a_failing_allocation_ends_with_1_and_the_message) {
    session run(machine_settings{.clock_seconds = 1234, .failing_allocations = {3}});
    EXPECT_EQ(run.machine().clock.seconds(), 1234);
    scripted_console console(run, [](session&, int) {});
    run.run(console);
    EXPECT_EQ(console.polls, 0) << "no frame";
    EXPECT_EQ(run.machine().output.text(), rand_table_message);
    EXPECT_EQ(run.end().cause, stop_cause::program_returned);
    EXPECT_EQ(run.exit_status(), 1);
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
