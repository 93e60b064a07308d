// Which vector instructions of the processor that runs the emulation the
// fast paths may use. Every path gives the same bytes; the choice is made at
// run time, the widest the processor has unless IFSDRIFT_VECTOR_PATH
// (portable, sse2 or avx2) asks for a narrower one, so that each path can be
// checked on one machine.
#pragma once

#include <optional>
#include <string_view>

namespace ifsdrift::pc {

enum class vector_path { portable = 0, sse2 = 1, avx2 = 2 };

// Whether this processor and this build can run a path.
bool can_run(vector_path path);
// The path in use: the widest that can run, or the narrower one forced.
vector_path chosen_vector_path();
// Forces a path that can run, or with nullopt returns to the default (tests).
void force_vector_path(std::optional<vector_path> path);
std::string_view vector_path_name(vector_path path);

}  // namespace ifsdrift::pc
