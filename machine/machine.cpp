/*
 * Runs an entry routine to its return or to a thrown program_terminated, then frees the memory
 * still held.
 */
#include "machine/machine.hpp"

namespace ifsdrift::pc {

run_result machine::run(const std::function<int(machine&)>& entry) {
    run_result result;
    try {
        result.status = entry(*this);
    } catch (const program_terminated& ended) {
        result.status = ended.status;
        result.ended_by_break = true;
    }
    memory.release_all();
    return result;
}

}  // namespace ifsdrift::pc
