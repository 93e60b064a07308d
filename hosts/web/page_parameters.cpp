#include "hosts/web/page_parameters.hpp"

#include "hosts/common/formats/replay_file.hpp"
#include "hosts/common/key_script.hpp"

namespace ifsdrift::web {
namespace {

struct number_parameter {
    std::string_view name;
    host::number_range range;
};

// The same numbers as ifsdrift's --seed and --fps and ifsdrift-render's --frames.
constexpr number_parameter number_parameters[] = {
    {"seed", host::seed_range},
    {"fps", host::fps_range},
    {"frames", page_frame_range},
};

}  // namespace

std::string parameter_problem(std::string_view name, std::string_view value) {
    if (name == "trace") return value == "0" || value == "1" ? "" : "is not 0 or 1";
    for (const number_parameter& parameter : number_parameters) {
        if (parameter.name != name) continue;
        if (host::whole_number_in(value, parameter.range)) return {};
        return host::not_a_whole_number_from(parameter.range);
    }
    return "is not for a parameter the page takes";
}

std::string keys_problem(std::string_view keys) {
    // The link to a run is its replay in a URL, so it takes what a replay file takes.
    host::key_script script = host::parse_key_script(keys);
    if (!script.error.empty()) return std::move(script.error);
    if (script.keys.size() > formats::max_replay_keys) return "more than " + std::to_string(formats::max_replay_keys) + " keys";
    return {};
}

}  // namespace ifsdrift::web
