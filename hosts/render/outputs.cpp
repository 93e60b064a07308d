#include "hosts/render/outputs.hpp"

#include <csignal>
#include <cstdlib>

#include "hosts/common/formats/output_file.hpp"
#include "hosts/render/gif_sink.hpp"
#include "hosts/render/png_sinks.hpp"
#include "hosts/render/trace_sink.hpp"

namespace ifsdrift::render {
namespace {

// Set (to anything): a line on standard error of where the recorder's time went.
constexpr const char* stats_variable = "IFSDRIFT_RECORD_STATS";

// Where a sink's work is done: on the pool of encoding threads, or at once
// on the program's thread, as the session does it.
enum class runs { on_the_pool, at_once };

}  // namespace

outputs::outputs(const render_options& options, std::uint16_t seed, std::FILE* trace) : options_(options) {
    auto add = [this](auto sink, runs where) {
        auto* made = sink.get();
        all_.push_back(std::move(sink));
        (where == runs::on_the_pool ? pooled_sinks_ : at_once_sinks_).push_back(made);
        return made;
    };
    // Every format the recorder writes, in the order they are opened and finished.
    const frame_selection selection{options.skip, options.every};
    const png_settings png{seed, options.keys_text, options.scale};
    if (options.trace) trace_ = add(std::make_unique<trace_sink>(trace), runs::on_the_pool);
    png_frames_sink* frames = nullptr;
    if (options.png_directory) frames = add(std::make_unique<png_frames_sink>(*options.png_directory, selection, png), runs::on_the_pool);
    if (options.gif_path) {
        const gif_settings gif{*options.gif_path, selection, options.fps, options.frames, options.scale};
        gif_ = add(std::make_unique<gif_sink>(gif), runs::on_the_pool);
    }
    if (options.still_path) {
        still_ = add(std::make_unique<png_still_sink>(*options.still_path, options.still_frame.value_or(0), png), runs::at_once);
    }
    // Those that may still fail finish first, so that their failure keeps the
    // others from being put in place: the one PNG (its frame may never have
    // come), the GIF, then the frames moved into their folder.
    for (host::frame_sink* sink : std::initializer_list<host::frame_sink*>{trace_, still_, gif_, frames}) {
        if (sink != nullptr) finish_order_.push_back(sink);
    }
}

outputs::~outputs() {
    if (pipeline_) pipeline_->cancel();
}

std::string outputs::open() {
    for (const std::unique_ptr<host::frame_sink>& sink : all_) {
        if (std::string error = sink->open(); !error.empty()) {
            for (const std::unique_ptr<host::frame_sink>& opened : all_) opened->finish(false, 0);
            return error;
        }
    }
    if (!at_once_sinks_.empty()) at_once_.reserve(at_once_sinks_);
    if (!pooled_sinks_.empty()) {
        const pipeline_settings settings{options_.jobs.value_or(default_jobs()), std::getenv(stats_variable) != nullptr};
        pipeline_ = std::make_unique<frame_pipeline>(pooled_sinks_, settings);
    }
    return {};
}

std::string outputs::take(const pc::vga_adapter& vga, std::int64_t frame, int locked_maps,
                          const std::array<affine_map, 3>& maps) {
    if (all_.empty()) return {};  // a timing run
    const host::frame_facts facts = host::frame_described(vga, frame, locked_maps, maps);
    if (pipeline_) pipeline_->offer(vga, facts);
    return at_once_.offer(vga, facts, at_once_sinks_);
}

std::string outputs::error() {
    if (!pipeline_) return {};
    std::string error = pipeline_->error();
    if (!error.empty()) raise_sigpipe_if_reader_gone();
    return error;
}

void outputs::raise_sigpipe_if_reader_gone() {
    const bool reader_gone = (trace_ != nullptr && trace_->reader_gone()) || (gif_ != nullptr && gif_->reader_gone());
    if (reader_gone && !raised_sigpipe_) {
        raised_sigpipe_ = true;
        std::raise(SIGPIPE);
    }
}

std::string outputs::drain(bool stopped) {
    if (!pipeline_) return {};
    if (stopped) {
        pipeline_->cancel();
    } else {
        pipeline_->finish();
        if (pipeline_->keeps_stats()) {
            std::fprintf(stderr, "ifsdrift-render: %s\n", describe(pipeline_->stats(), pipeline_->jobs()).c_str());
        }
    }
    return error();
}

std::string outputs::finish(bool keep, std::int64_t last_frame) {
    std::string first_error;
    for (host::frame_sink* sink : finish_order_) {
        std::string error = sink->finish(keep && first_error.empty(), last_frame);
        if (first_error.empty()) first_error = std::move(error);
    }
    if (!first_error.empty()) raise_sigpipe_if_reader_gone();  // the GIF's last bytes
    return first_error;
}

bool outputs::writes_files() const {
    const auto is_file = [](const std::optional<std::string>& path) {
        return path && *path != formats::standard_output_name;
    };
    return options_.png_directory || is_file(options_.gif_path) || is_file(options_.still_path);
}

std::string outputs::not_written() const {
    std::string files;
    // Standard output has had what it had: it is no file left unwritten.
    if (gif_ != nullptr && gif_->path() != formats::standard_output_name) files += "; " + gif_->path() + " not written";
    if (still_ != nullptr && !still_->in_place() && still_->path() != formats::standard_output_name) {
        files += "; " + still_->path() + " not written";
    }
    return files;
}

}  // namespace ifsdrift::render
