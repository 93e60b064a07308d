// Recording allocates nothing on the program's thread once the run has
// started: screens go into a pool taken at the start, and workers do the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "hosts/render/options.hpp"
#include "hosts/render/renderer.hpp"
#include "render_process.hpp"

namespace {
thread_local long thread_allocations = 0;  // each thread its own: only the program's is read
std::atomic<long> all_allocations{0};       // every thread's, the pool's workers among them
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

// The allocations that count() sees over a whole run of so many frames with
// these options, writing the trace (if any) into trace.
template <class Count>
long allocations_for(int frames, std::vector<std::string> options, std::FILE* trace, Count count) {
    using namespace ifsdrift::render;
    options.insert(options.begin(), {"--seed", "8", "--frames", std::to_string(frames), "--keys", "3:1,40:2"});
    const parsed_options parsed = parse_options(options);
    EXPECT_EQ(parsed.error, "");
    const long before = count();
    const render_outcome outcome = run_render(parsed.options, trace);
    const long made = count() - before;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.frames_shown, frames);
    return made;
}

// Recording: the program's thread. Each run writes into a fresh directory, so
// that both start the same way.
long output_allocations_for(int frames) {
    render_test::scratch_directory dir;
    return allocations_for(frames, {"--jobs", "3", "--gif", dir / "run.gif", "--png", dir / "frames"}, stdout,
                           [] { return thread_allocations; });
}

// The trace's lines are made and written by the pool's workers: they too
// allocate nothing a frame.
long trace_allocations_for(int frames) {
    std::FILE* trace = std::tmpfile();
    const long made = allocations_for(frames, {"--trace"}, trace, [] { return all_allocations.load(); });
    std::fclose(trace);
    return made;
}

TEST(render_allocation, more_frames_take_no_more_allocations_on_the_program_thread) {
    const long short_run = output_allocations_for(20);
    const long long_run = output_allocations_for(200);
    EXPECT_GT(short_run, 0) << "the counter sees the start-up allocations";
    EXPECT_EQ(long_run, short_run);
}

TEST(render_allocation, more_traced_frames_take_no_more_allocations_on_any_thread) {
    const long short_run = trace_allocations_for(20);
    const long long_run = trace_allocations_for(200);
    EXPECT_GT(short_run, 0) << "the counter sees the start-up allocations";
    EXPECT_EQ(long_run, short_run);
}

}  // namespace
