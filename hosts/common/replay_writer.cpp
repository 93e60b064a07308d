/*
 * Holds an output file open through the run and settles it in finish: abandoned when it is not
 * kept or no frame was drawn, otherwise filled with the replay's text and committed.
 */
#include "hosts/common/replay_writer.hpp"

#include <cstdio>

#include "hosts/common/stop_signals.hpp"
#include "hosts/common/formats/replay_file.hpp"

namespace ifsdrift::host {

replay_writer::replay_writer(std::unique_ptr<formats::output_file> file, std::string program, std::uint16_t seed)
    : file_(std::move(file)), program_(std::move(program)), seed_(seed) {
    if (!file_->temporary_path().empty()) set_fault_removal(file_->temporary_path().c_str());
}

// Clears the path for a writer destroyed without finish too.
replay_writer::~replay_writer() { set_fault_removal(nullptr); }

std::string replay_writer::finish(bool keep, std::int64_t last_frame) {
    set_fault_removal(nullptr);  // renamed into place, or removed, next
    if (!keep) {
        file_->abandon();
        return {};
    }
    if (last_frame == 0) {
        file_->abandon();
        return file_->path() + " not written: the program drew no frame";
    }
    // Used when keep_run_of was never called: the replay then has no keys and the CRCs of an empty
    // chain.
    const formats::screen_crc_chain none;
    const formats::screen_crc_chain& screens = screens_ ? *screens_ : none;
    const formats::replay run{seed_, last_frame, keys_ ? *keys_ : std::vector<scripted_key>{}, screens.last(),
                              screens.chained()};
    const std::string text = formats::replay_text(run, program_);
    if (std::fwrite(text.data(), 1, text.size(), file_->stream()) != text.size()) {
        file_->abandon();
        return "cannot write " + file_->path();
    }
    return file_->commit();
}

}  // namespace ifsdrift::host
