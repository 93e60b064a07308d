// Recording allocates nothing on the program's thread once the run has
// started: screens go into a pool taken at the start, and workers do the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "hosts/render/options.hpp"
#include "hosts/render/renderer.hpp"
#include "render_process.hpp"

namespace {
thread_local long thread_allocations = 0;  // each thread its own: only the program's is read
std::atomic<long> all_allocations{0};       // every thread's, the trace's worker among them
}  // namespace

// The replaced global operators pair malloc with free; GCC cannot see that
// through the replacement and warns when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t bytes) {
    ++thread_allocations;
    ++all_allocations;
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    ++thread_allocations;
    ++all_allocations;
    return std::malloc(bytes == 0 ? 1 : bytes);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The allocations on this thread for a whole run of so many frames.
// Each run writes into a fresh directory, so that both start the same way.
long allocations_for(int frames) {
    using namespace ifsdrift::render;
    render_test::scratch_directory dir;
    const parsed_options parsed = parse_options({"--seed", "8", "--frames", std::to_string(frames), "--keys",
                                                 "3:1,40:2", "--jobs", "3", "--gif", dir / "run.gif", "--png",
                                                 dir / "frames"});
    EXPECT_EQ(parsed.error, "");
    const long before = thread_allocations;
    const render_outcome outcome = run_render(parsed.options, stdout);
    const long made = thread_allocations - before;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.frames_shown, frames);
    return made;
}

TEST(render_allocation, more_frames_take_no_more_allocations_on_the_program_thread) {
    const long short_run = allocations_for(20);
    const long long_run = allocations_for(200);
    EXPECT_GT(short_run, 0) << "the counter sees the start-up allocations";
    EXPECT_EQ(long_run, short_run);
}

// The trace is written by a worker thread: it too allocates nothing a frame.
long trace_allocations_for(int frames) {
    using namespace ifsdrift::render;
    const parsed_options parsed = parse_options({"--seed", "8", "--frames", std::to_string(frames), "--keys",
                                                 "3:1,40:2", "--trace"});
    EXPECT_EQ(parsed.error, "");
    std::FILE* trace = std::tmpfile();
    const long before = all_allocations;
    const render_outcome outcome = run_render(parsed.options, trace);
    const long made = all_allocations - before;
    std::fclose(trace);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.frames_shown, frames);
    return made;
}

TEST(render_allocation, more_traced_frames_take_no_more_allocations_on_any_thread) {
    const long short_run = trace_allocations_for(20);
    const long long_run = trace_allocations_for(200);
    EXPECT_GT(short_run, 0) << "the counter sees the start-up allocations";
    EXPECT_EQ(long_run, short_run);
}

}  // namespace
