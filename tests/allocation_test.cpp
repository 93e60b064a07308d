// Nothing is allocated once the program is running: every frame works in the
// memory that start-up took.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "animation/program_main.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replaced global operators pair malloc with free; GCC cannot see that
// through the replacement and warns when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t bytes) {
    ++allocations;
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Counts the allocations made between the polls after frames 2 and 200.
class counting_host final : public ifsdrift::pc::console_host {
public:
    explicit counting_host(ifsdrift::pc::machine& pc) : pc_(pc) {}
    void console_poll() override {
        ++frame;
        if (frame == 2) at_frame_2 = allocations.load();
        if (frame == 200) {
            at_frame_200 = allocations.load();
            pc_.console.push_key('x');
        }
        if (frame % 20 == 0 && frame < 200) pc_.console.push_key("ENQRTWY0123"[frame / 20 % 11]);
    }
    int frame = 0;
    long at_frame_2 = -1;
    long at_frame_200 = -1;

private:
    ifsdrift::pc::machine& pc_;
};

}  // namespace

TEST(allocation, frames_and_commands_allocate_nothing) {
    auto machine = std::make_unique<ifsdrift::pc::machine>();
    machine->clock.fix(31337);
    counting_host host(*machine);
    machine->console.attach(&host);
    const auto result = machine->run([](ifsdrift::pc::machine& pc) { return ifsdrift::program_main(pc); });
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(host.frame, 200);
    EXPECT_EQ(host.at_frame_200, host.at_frame_2);
    EXPECT_GT(host.at_frame_2, 0) << "the counter sees the start-up allocations";
}
