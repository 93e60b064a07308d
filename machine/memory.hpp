// The program's memory allocator. Blocks come back uninitialised (filled with
// a pattern, so that nothing relies on fresh memory being zero); a test can
// make chosen allocations fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace ifsdrift::pc {

class memory_allocator {
public:
    memory_allocator() = default;
    memory_allocator(const memory_allocator&) = delete;
    memory_allocator& operator=(const memory_allocator&) = delete;
    ~memory_allocator() { release_all(); }

    // nullptr when the allocation is made to fail.
    std::uint8_t* allocate(std::size_t bytes);
    void release(std::uint8_t* block);
    // What DOS does when a program ends: every block it still holds is freed.
    void release_all();

    // The allocation with this number (0 for the first one made) fails.
    void fail_allocation(int number) { failing_.insert(number); }
    int allocations_made() const { return made_; }
    std::size_t blocks_held() const { return blocks_.size(); }
    std::size_t bytes_held() const;
    // The blocks held, in the order they were allocated: what a debugger
    // looking at the program's memory would see.
    std::vector<std::span<const std::uint8_t>> held_blocks() const;

private:
    struct block {
        std::uint8_t* data;
        std::size_t bytes;
    };
    std::vector<block> blocks_;
    std::set<int> failing_;
    int made_ = 0;
};

}  // namespace ifsdrift::pc
