/*
 * Reads replay files handed to the page, and makes one by playing a run a second time from its
 * seed and keys. The second run stops at the given frame count and collects the screen CRCs that
 * the file stores. Its frame count and keys must match the request before any text is written;
 * each failure comes back as an error message instead.
 */
#include "hosts/web/page_replays.hpp"

#include "hosts/common/outside_text.hpp"
#include "hosts/web/page_host.hpp"

namespace ifsdrift::web {
namespace {

// The run made again goes on at every turn.
class headless_page final : public page {
public:
    void take_turn(std::int64_t) override {}
    void trace_line(std::string_view) override {}
};

}  // namespace

std::string replay_size_problem(std::string_view name, double bytes) {
    // A file of exactly the limit passes.
    if (bytes <= static_cast<double>(formats::max_replay_file_bytes)) return {};
    return host::escape_control_characters(name) + ": larger than " + std::to_string(formats::max_replay_file_bytes >> 20) +
           " MiB: not a replay file";
}

formats::read_replay_result read_replay_file(std::string_view name, std::string_view text) {
    formats::read_replay_result result;
    // The size is tested before parsing, and its message already carries the name, so it returns
    // ahead of the prefixing below.
    if (std::string error = replay_size_problem(name, static_cast<double>(text.size())); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    result = formats::read_replay(text);
    if (!result.error.empty()) result.error = host::escape_control_characters(name) + ": " + result.error;
    return result;
}

made_replay replay_of_run(std::uint16_t seed, std::string_view keys, std::int64_t frames, std::string_view program) {
    made_replay made;
    if (frames < 1) {
        made.error = "the program drew no frame: there is nothing to replay";
        return made;
    }
    host::key_script script = host::parse_key_script(keys);
    if (!script.error.empty()) {
        made.error = "keys: " + script.error;
        return made;
    }
    // Copied because the next lines move the script's keys into the run, while the check and the
    // replay still need them.
    const std::vector<host::scripted_key> recorded = script.keys;
    page_run run;
    run.seed = seed;
    run.script.keys = std::move(script.keys);
    run.script.frames = frames;
    run.keep_screen_crcs = true;
    headless_page quiet;
    page_host again(std::move(run), quiet);
    const page_outcome outcome = again.run();
    // The program is deterministic: a run made again that comes out shorter,
    // or takes its keys otherwise, is a fault to say, not a file to keep.
    if (outcome.frames != frames || again.typed_keys() != host::key_script_text(recorded)) {
        made.error = "the run made again came out otherwise (" + std::to_string(outcome.frames) + " frames of " +
                     std::to_string(frames) + "): no replay file written";
        return made;
    }
    // The CRCs come from the second run, which is why the file is built only after that run has
    // matched.
    const formats::replay replay{seed, frames, recorded, again.screen_crcs().last(),
                                 again.screen_crcs().chained()};
    made.text = formats::replay_text(replay, program);
    return made;
}

}  // namespace ifsdrift::web
