// Memory is allocated once at start-up and held to the end: the frame loop,
// the keyboard commands among it, and scan-out allocate nothing, and what
// the program holds does not grow with the number of frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "animation/program_main.hpp"
#include "animation/rand_table.hpp"
#include "machine/keyboard.hpp"
#include "machine/scan_out.hpp"
#include "machine/machine.hpp"

// The replaced global operators pair malloc with free; GCC cannot see that
// through the replacement and warns when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};

// Through the C allocator, which counts it again where it is replaced below:
// only the difference between polls matters.
void* counted_allocation(std::size_t bytes, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (bytes == 0) bytes = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

}  // namespace

// The C allocator's entry points count too (aligned_alloc, posix_memalign,
// calloc, realloc and malloc itself), passed on to glibc's own. Not under
// AddressSanitizer, whose allocator takes them.
#if !defined(__SANITIZE_ADDRESS__) && defined(__GLIBC__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(bytes);
}
void* calloc(std::size_t count, std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, bytes);
}
void* realloc(void* p, std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, bytes);
}
void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, bytes);
}
void* memalign(std::size_t alignment, std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, bytes);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

// Every form of operator new counts; delete frees what malloc gave.
void* operator new(std::size_t bytes) {
    if (void* p = counted_allocation(bytes, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return counted_allocation(bytes, 0); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return counted_allocation(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    if (void* p = counted_allocation(bytes, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return ::operator new(bytes, alignment); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation(bytes, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace ifsdrift {
namespace {

// Types commands now and then, scans the screen out as a host would, and
// notes the allocations made and the memory held at every poll.
class counting_host final : public pc::console_host {
public:
    counting_host(pc::machine& pc, int frames) : pc_(pc), frames_(frames) {
        allocations_at_poll_.reserve(static_cast<std::size_t>(frames));
        bytes_held_at_poll_.reserve(static_cast<std::size_t>(frames));
        machine_allocations_at_poll_.reserve(static_cast<std::size_t>(frames));
    }
    void console_poll() override {
        allocations_at_poll_.push_back(allocations.load());
        machine_allocations_at_poll_.push_back(pc_.memory.allocations_made());
        bytes_held_at_poll_.push_back(pc_.memory.bytes_held());
        const int frame = static_cast<int>(allocations_at_poll_.size());
        pc::scan_out_indices(pc_.vga, std::span<std::uint8_t, pc::screen_pixels>(indices_->data(), pc::screen_pixels));
        static constexpr char commands[] = "nqrtwye0123";
        if (frame % 7 == 0) pc_.console.push_key(static_cast<std::uint8_t>(commands[frame / 7 % 11]));
        if (frame >= frames_) pc_.console.request_break();
    }
    const std::vector<long>& allocations_at_poll() const { return allocations_at_poll_; }
    const std::vector<std::size_t>& bytes_held_at_poll() const { return bytes_held_at_poll_; }
    const std::vector<int>& machine_allocations_at_poll() const { return machine_allocations_at_poll_; }

private:
    pc::machine& pc_;
    int frames_;
    std::vector<long> allocations_at_poll_;
    std::vector<std::size_t> bytes_held_at_poll_;
    std::vector<int> machine_allocations_at_poll_;
    std::unique_ptr<std::array<std::uint8_t, pc::screen_pixels>> indices_ =
        std::make_unique<std::array<std::uint8_t, pc::screen_pixels>>();
};

TEST(frame_allocation, frames_and_commands_allocate_nothing) {
    constexpr int frames = 200;
    for (std::uint16_t seed : {std::uint16_t{48}, std::uint16_t{588}}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto pc = std::make_unique<pc::machine>();
        pc->clock.fix(seed);
        counting_host host(*pc, frames);
        pc->console.attach(&host);
        const pc::run_result result = pc->run([](pc::machine& m) { return program_main(m); });
        EXPECT_TRUE(result.ended_by_break);
        const auto& counts = host.allocations_at_poll();
        ASSERT_EQ(counts.size(), static_cast<std::size_t>(frames));
        // From the first poll on, start-up is over: nothing more is allocated.
        EXPECT_EQ(counts.back() - counts.front(), 0) << "allocations during " << frames - 1 << " frames";
        // Nor does the program take a block from the machine's allocator, even
        // one it gives back within the frame.
        const auto& machine_counts = host.machine_allocations_at_poll();
        EXPECT_EQ(machine_counts.back() - machine_counts.front(), 0) << "machine allocations during the frames";
        // The buffers and rand_table, held from start to end, and nothing else.
        for (std::size_t held : host.bytes_held_at_poll()) EXPECT_EQ(held, 3 * pc::screen_plane_bytes + rand_table_entries);
    }
}

}  // namespace
}  // namespace ifsdrift
