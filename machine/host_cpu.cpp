#include "machine/host_cpu.hpp"

#include <atomic>
#include <cstdlib>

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

// The default: the widest path, lowered by the environment, never raised.
vector_path default_path() {
    vector_path path = widest();
    if (const char* asked = std::getenv("IFSDRIFT_VECTOR_PATH")) {
        for (vector_path p : {vector_path::portable, vector_path::sse2, vector_path::avx2}) {
            if (vector_path_name(p) == asked && can_run(p)) path = p;
        }
    }
    return path;
}

std::atomic<int> forced{-1};

}  // namespace

bool can_run(vector_path path) { return static_cast<int>(path) <= static_cast<int>(widest()); }

vector_path chosen_vector_path() {
    static const vector_path by_default = default_path();
    const int f = forced.load(std::memory_order_relaxed);
    return f < 0 ? by_default : static_cast<vector_path>(f);
}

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
