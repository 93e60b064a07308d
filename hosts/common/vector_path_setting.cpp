/*
 * Compares the variable's value with the name of each of three paths; when it is unset or matches
 * none, no path is set.
 */
#include "hosts/common/vector_path_setting.hpp"

#include <cstdlib>

#include "machine/host_cpu.hpp"

namespace ifsdrift::host {

void use_vector_path_from_environment() {
    const char* asked = std::getenv("IFSDRIFT_VECTOR_PATH");
    if (asked == nullptr) return;
    for (const pc::vector_path path : {pc::vector_path::portable, pc::vector_path::sse2, pc::vector_path::avx2}) {
        if (pc::vector_path_name(path) == asked) pc::use_vector_path(path);
    }
}

}  // namespace ifsdrift::host
