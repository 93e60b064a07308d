/*
 * Hands out aligned heap blocks and lists each one until it is released. Release, the byte total
 * and the final clean-up all work from that list, kept in allocation order.
 */
#include "machine/memory.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace ifsdrift::pc {
namespace {
constexpr std::align_val_t block_alignment{64};
constexpr std::uint8_t fresh_memory_pattern = 0xCC;
}  // namespace

std::uint8_t* memory_allocator::allocate(std::size_t bytes) {
    // Counted before the failure check, so a request made to fail uses up its number too: if 0
    // fails, the next call is number 1.
    const int number = made_++;
    if (failing_.count(number) != 0) return nullptr;
    // A request for 0 bytes still reserves one, but is recorded with size 0.
    auto* data = static_cast<std::uint8_t*>(::operator new(bytes == 0 ? 1 : bytes, block_alignment, std::nothrow));
    if (data == nullptr) return nullptr;
    std::memset(data, fresh_memory_pattern, bytes);
    blocks_.push_back({data, bytes});
    return data;
}

void memory_allocator::release(std::uint8_t* data) {
    const auto it = std::find_if(blocks_.begin(), blocks_.end(), [data](const block& b) { return b.data == data; });
    if (it == blocks_.end()) return;  // not ours, or released already
    ::operator delete(it->data, block_alignment);
    blocks_.erase(it);
}

void memory_allocator::release_all() {
    for (const block& b : blocks_) ::operator delete(b.data, block_alignment);
    blocks_.clear();
}

std::size_t memory_allocator::bytes_held() const {
    std::size_t total = 0;
    for (const block& b : blocks_) total += b.bytes;
    return total;
}

std::vector<std::span<const std::uint8_t>> memory_allocator::held_blocks() const {
    std::vector<std::span<const std::uint8_t>> held;
    for (const block& b : blocks_) held.emplace_back(b.data, b.bytes);
    return held;
}

}  // namespace ifsdrift::pc
