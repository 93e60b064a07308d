/*
 * Picks the vector path from three sources: a forced path wins, then the one the host asked for,
 * then the widest that this build and processor can run.
 */
#include "machine/host_cpu.hpp"

#include <atomic>

namespace ifsdrift::pc {
namespace {

vector_path widest() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return vector_path::avx2;
#endif
#if defined(__SSE2__)
    return vector_path::sse2;
#else
    return vector_path::portable;
#endif
}

// -1 means no choice; other values are vector_path numbers that passed can_run.
std::atomic<int> asked{-1};
std::atomic<int> forced{-1};

}  // namespace

// The enum's numbers rise with width, so comparing them is enough.
bool can_run(vector_path path) { return static_cast<int>(path) <= static_cast<int>(widest()); }

vector_path chosen_vector_path() {
    static const vector_path by_default = widest();
    if (const int f = forced.load(std::memory_order_relaxed); f >= 0) return static_cast<vector_path>(f);
    const int a = asked.load(std::memory_order_relaxed);
    return a < 0 ? by_default : static_cast<vector_path>(a);
}

void use_vector_path(vector_path path) {
    if (can_run(path)) asked.store(static_cast<int>(path), std::memory_order_relaxed);
}

// A path that cannot run is stored as -1, like nullopt, so it also drops an earlier force.
void force_vector_path(std::optional<vector_path> path) {
    forced.store(path && can_run(*path) ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
}

std::string_view vector_path_name(vector_path path) {
    switch (path) {
    case vector_path::portable: return "portable";
    case vector_path::sse2: return "sse2";
    case vector_path::avx2: return "avx2";
    }
    return "portable";
}

}  // namespace ifsdrift::pc
