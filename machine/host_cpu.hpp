// Which vector instructions of the processor that runs the emulation the
// fast paths may use. Every path gives the same bytes; the choice is made at
// run time, the widest the processor has unless the host asks for a narrower
// one, so that each path can be checked on one machine.
#pragma once

#include <optional>
#include <string_view>

namespace ifsdrift::pc {

enum class vector_path { portable = 0, sse2 = 1, avx2 = 2 };

// Whether this processor and this build can run a path.
bool can_run(vector_path path);
// The path in use: the widest that can run, or the narrower one asked for or
// forced.
vector_path chosen_vector_path();
// The host's choice, made once at start-up: the path from then on when it can
// run; one that cannot leaves the widest.
void use_vector_path(vector_path path);
// Forces a path that can run, or with nullopt returns to the host's choice
// (tests).
void force_vector_path(std::optional<vector_path> path);
std::string_view vector_path_name(vector_path path);

}  // namespace ifsdrift::pc
