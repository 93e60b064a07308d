// IFSDRIFT_VECTOR_PATH, read by the entry points, picks the machine's vector
// path: a narrower one that can run is taken; anything else leaves the widest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hosts/common/vector_path_setting.hpp"
#include "machine/host_cpu.hpp"

namespace ifsdrift {
namespace {

// Both tests take their expected values from this function, which tries avx2, then sse2, then
// falls back to portable, so they hold on whatever CPU runs them. The chosen path outlives a call,
// so a check sees what earlier calls left.
pc::vector_path widest() {
    for (const pc::vector_path path : {pc::vector_path::avx2, pc::vector_path::sse2}) {
        if (pc::can_run(path)) return path;
    }
    return pc::vector_path::portable;
}

TEST(vector_path_setting, the_environment_lowers_the_path_and_nothing_else_moves_it) {
    unsetenv("IFSDRIFT_VECTOR_PATH");
    host::use_vector_path_from_environment();
    EXPECT_EQ(pc::chosen_vector_path(), widest());

    struct row { const char* value; pc::vector_path path; };
    // On a CPU with sse2 but no avx2, the "avx2" row therefore expects sse2, its widest path.
    const auto if_it_runs = [](pc::vector_path path) { return pc::can_run(path) ? path : widest(); };
    const row rows[] = {
        {"portable", pc::vector_path::portable},
        {"sse2", if_it_runs(pc::vector_path::sse2)},
        {"avx2", if_it_runs(pc::vector_path::avx2)},
        {"AVX2", widest()},
        {"avx", widest()},
        {"", widest()},
    };
    for (const row& r : rows) {
        // Without this reset, a value that should change nothing would be judged on the path an
        // earlier row left.
        pc::use_vector_path(widest());
        setenv("IFSDRIFT_VECTOR_PATH", r.value, 1);
        host::use_vector_path_from_environment();
        EXPECT_EQ(pc::chosen_vector_path(), r.path) << "IFSDRIFT_VECTOR_PATH=" << r.value;
    }
    unsetenv("IFSDRIFT_VECTOR_PATH");
}

TEST(vector_path_setting, a_forced_path_goes_back_to_the_hosts_choice) {
    pc::use_vector_path(pc::vector_path::portable);
    pc::force_vector_path(widest());
    EXPECT_EQ(pc::chosen_vector_path(), widest());
    // An empty optional lifts the force and brings back the portable path set first, so forcing
    // must not overwrite that choice.
    pc::force_vector_path(std::nullopt);
    EXPECT_EQ(pc::chosen_vector_path(), pc::vector_path::portable);
}

}  // namespace
}  // namespace ifsdrift
