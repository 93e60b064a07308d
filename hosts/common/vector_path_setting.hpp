// The user's choice of vector path, IFSDRIFT_VECTOR_PATH (portable, sse2 or
// avx2): a narrower path than the processor's widest, so that each path can be
// tried and checked on one machine. Read once, by the entry points.
#pragma once

namespace ifsdrift::host {

// Hands the path that IFSDRIFT_VECTOR_PATH names to the machine; an unknown
// name, or a path this processor cannot run, leaves the widest.
void use_vector_path_from_environment();

}  // namespace ifsdrift::host
