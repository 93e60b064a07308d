/*
 * Turns a replay into one line of JSON and back, and compares a finished run with its recording.
 * The reading helpers share one convention: each fills the caller's error string and returns false
 * or null, and read_replay stops at the first such failure, so a message names a single fault.
 * read_replay_file loads a bounded amount of the file, hands the text to read_replay and puts the
 * path before whatever error comes back. Fields of the run may already be filled when an error is
 * set, so callers have to look at error before using them.
 */
#include "hosts/common/formats/replay_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hosts/common/option_limits.hpp"
#include "hosts/common/outside_text.hpp"
#include "hosts/common/formats/json_object.hpp"

namespace ifsdrift::formats {
namespace {

// Built by appending: GCC 12 warns (-Wrestrict, wrongly) where a string
// literal is prepended with operator+.
std::string double_quoted(std::string_view text) {
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
}

// A message about a field.
std::string about(std::string_view field, std::string_view problem) {
    std::string out = double_quoted(field);
    out += ": ";
    out += problem;
    return out;
}

using host::shown_text;

enum class wanted { string, number };

// On success error is left untouched and the pointer leads into object, which must outlive it.
// Null means that error already says whether the field is missing or of the wrong kind.
const json_field* field_of(const json_object& object, std::string_view name, wanted kind, std::string& error) {
    const json_field* field = object.find(name);
    if (field == nullptr) {
        error = "no ";
        error += double_quoted(name);
        error += " field";
    } else if (kind == wanted::string ? !field->value.is_string() : !field->value.is_number()) {
        error = about(name, kind == wanted::string ? "is not a string" : "is not a number");
        field = nullptr;
    }
    return field;
}

// For fields that field_of has accepted as strings. The reference is to the field's own text, so
// it lasts no longer than the field.
const std::string& text_of(const json_field& field) { return field.value.get_ref<const std::string&>(); }

// A whole number in range: one the library read as an integer ("-0" is 0;
// "5.5" and "1e3" are none).
bool whole_number(const json_object& object, std::string_view name, host::number_range range, std::int64_t& value,
                  std::string& error) {
    const json_field* field = field_of(object, name, wanted::number, error);
    if (field == nullptr) return false;
    const json& number = field->value;
    // An unsigned value is compared before it is converted: 18446744073709551615 would become -1
    // as an int64_t. The cast of range.highest needs it not to be negative. A number with a
    // fraction or exponent fails here, and the || below then keeps it from being converted.
    const bool whole = number.is_number_unsigned() ? number.get<std::uint64_t>() <= static_cast<std::uint64_t>(range.highest)
                                                   : number.is_number_integer();
    if (!whole || !range.holds(number.get<std::int64_t>())) {
        error = host::number_problem(double_quoted(name), shown_text(field->written), range);
        return false;
    }
    value = number.get<std::int64_t>();
    return true;
}

bool is_crc_text(const std::string& text, std::uint32_t& crc) {
    // The length is tested first, so "1f" is refused although its value is in range; it has to be
    // written "0000001f". The upper limit makes the cast to 32 bits lossless.
    const std::optional<std::int64_t> number = text.size() == 8 ? host::whole_number_in(text, {0, 0xFFFFFFFF}, 16) : std::nullopt;
    if (number) crc = static_cast<std::uint32_t>(*number);
    return number.has_value();
}

bool read_crc(const json_field* field, std::string_view name, std::uint32_t& crc, std::string& error) {
    // Callers pass field_of's result straight in, so a null field has its message in error
    // already.
    if (field == nullptr) return false;
    if (!is_crc_text(text_of(*field), crc)) {
        error = about(name, double_quoted(shown_text(text_of(*field))) + " is not eight hex digits");
        return false;
    }
    return true;
}

// Absent in files from before every frame was checked: those are checked by
// their last screen alone.
bool read_frames_crc(const json_object& object, std::optional<std::uint32_t>& crc, std::string& error) {
    // Absence has to be ruled out before field_of, which would report it as an error. A field that
    // is present but malformed still fails the read.
    if (object.find("frames_crc32") == nullptr) return true;
    std::uint32_t value = 0;
    if (!read_crc(field_of(object, "frames_crc32", wanted::string, error), "frames_crc32", value, error)) return false;
    crc = value;
    return true;
}

bool read_keys(const json_object& object, std::int64_t frames, std::vector<host::scripted_key>& keys, std::string& error) {
    const json_field* field = field_of(object, "keys", wanted::string, error);
    if (field == nullptr) return false;
    const std::string& text = text_of(*field);
    // Each key takes at most two commas (its own, and a ',' key), so this
    // many commas are too many keys, found before any is read.
    const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
    const std::string too_many = "more than " + std::to_string(max_replay_keys) + " keys";
    // With a limit of 1,000,000 keys, 2,000,002 commas halve to 1,000,001 and are refused, while
    // 2,000,001 round down to the limit and go on to the parser.
    if (commas / 2 > max_replay_keys) {
        error = about("keys", too_many);
        return false;
    }
    host::key_script script = host::parse_key_script(text);
    if (!script.error.empty()) {
        error = about("keys", script.error);  // the keys it quotes are cut short already
        return false;
    }
    // The exact count is still needed: 1,000,001 keys with one comma each halve to about 500,000
    // above and pass.
    if (script.keys.size() > max_replay_keys) {
        error = about("keys", too_many);
        return false;
    }
    // Must come before the test of the last key: only in frame order does back() hold the highest
    // frame.
    if (!script.in_frame_order) {
        error = about("keys", "the keys are not in frame order");
        return false;
    }
    if (!script.keys.empty() && script.keys.back().frame > frames) {
        error = about("keys", "a key at frame " + std::to_string(script.keys.back().frame) + ", after the last frame (" +
                                  std::to_string(frames) + ")");
        return false;
    }
    keys = std::move(script.keys);
    return true;
}

}  // namespace

std::string crc32_text(std::uint32_t crc) {
    // Eight digits and the terminating zero. Small values are padded, 0x1F giving "0000001f",
    // which is the length is_crc_text insists on.
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIx32, crc);
    return text;
}

// Free text goes through json_string for its quotes and escapes; the CRCs are plain hex digits and
// are quoted by hand. Without a frames_crc32 the field is left out altogether, which
// read_frames_crc accepts.
std::string replay_text(const replay& run, std::string_view program) {
    return "{\"format\":" + json_string(replay_format) + ",\"version\":" + std::to_string(replay_version) +
           ",\"seed\":" + std::to_string(run.seed) + ",\"frames\":" + std::to_string(run.frames) +
           ",\"keys\":" + json_string(host::key_script_text(run.keys)) + ",\"crc32\":\"" + crc32_text(run.crc32) + "\"" +
           (run.frames_crc32 ? ",\"frames_crc32\":\"" + crc32_text(*run.frames_crc32) + "\"" : std::string()) +
           ",\"program\":" + json_string(program) + "}\n";
}

read_replay_result read_replay(std::string_view text) {
    read_replay_result result;
    std::string& error = result.error;
    const json_object object = read_json_object(text);
    if (!object.error.empty()) {
        error = object.error;
        return result;
    }
    // Format and version are settled before other fields, so a foreign file is reported as such
    // and not as one lacking a seed.
    const json_field* format = field_of(object, "format", wanted::string, error);
    if (format == nullptr) return result;
    if (text_of(*format) != replay_format) {
        error = about("format", double_quoted(shown_text(text_of(*format))) + " is not " + double_quoted(replay_format));
        return result;
    }
    const json_field* version = field_of(object, "version", wanted::number, error);
    if (version == nullptr) return result;
    // The integer test refuses 1.0, which the conversion alone would turn into 1.
    if (!version->value.is_number_integer() || version->value.get<std::int64_t>() != replay_version) {
        error = about("version", shown_text(version->written) + " is not a version this program reads (" +
                                     std::to_string(replay_version) + ")");
        return result;
    }
    std::int64_t seed = 0;
    if (!whole_number(object, "seed", host::seed_range, seed, error)) return result;
    // This cast loses nothing only while host::seed_range stays within 16 bits.
    result.run.seed = static_cast<std::uint16_t>(seed);
    if (!whole_number(object, "frames", {1, max_replay_frames}, result.run.frames, error)) return result;
    // Needs frames read already, as the last key is checked against it.
    if (!read_keys(object, result.run.frames, result.run.keys, error)) return result;
    if (!read_crc(field_of(object, "crc32", wanted::string, error), "crc32", result.run.crc32, error)) return result;
    // The result can be dropped because this is the last step and error carries the failure; a
    // step added after it would have to test it.
    read_frames_crc(object, result.run.frames_crc32, error);
    return result;
}

read_replay_result read_replay_file(const std::string& path) {
    read_replay_result result;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        result.error = "cannot read " + host::shown_path(path) + ": " + std::strerror(errno);
        return result;
    }
    std::string text;
    char block[1 << 16];
    while (true) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        text.append(block, got);
        // Tested after every block, so text never exceeds the limit by more than one block of 64
        // KiB, however large the file is.
        if (text.size() > max_replay_file_bytes) {
            result.error = host::shown_path(path) + ": larger than " + std::to_string(max_replay_file_bytes >> 20) + " MiB: not a replay file";
            return result;
        }
        // A short read means either the end or a failure, which ferror tells apart below. A file
        // of exactly 65536 bytes takes a second read that returns 0.
        if (got < sizeof block) break;
    }
    // Comes before parsing, so a file cut off by a read error is not reported as bad JSON.
    if (std::ferror(file.get())) {
        result.error = "cannot read " + host::shown_path(path) + ": " + std::strerror(errno);
        return result;
    }
    result = read_replay(text);
    if (!result.error.empty()) result.error = host::shown_path(path) + ": " + result.error;
    return result;
}

std::string replay_divergence(const replay& run, std::int64_t frames_run, std::uint32_t crc, std::uint32_t frames_crc) {
    // Tested first, because the CRCs of a run that ended early belong to a different frame and
    // comparing them would mislead.
    if (frames_run < run.frames) {
        return "replay diverged: the run ended at frame " + std::to_string(frames_run) + ", the recording has " +
               std::to_string(run.frames);
    }
    // Comes before the chained CRC since it can name one frame, where the chain only says that
    // some frame from 1 to the last differs.
    if (crc != run.crc32) {
        return "replay diverged: frame " + std::to_string(run.frames) + " has crc32 " + crc32_text(crc) +
               ", the recording says " + crc32_text(run.crc32);
    }
    // The last screen can agree while frames before it did not (a command
    // whose effect a later one drew over).
    if (run.frames_crc32 && frames_crc != *run.frames_crc32) {
        return "replay diverged: frames 1 to " + std::to_string(run.frames) + " have frames_crc32 " +
               crc32_text(frames_crc) + ", the recording says " + crc32_text(*run.frames_crc32);
    }
    return {};
}

}  // namespace ifsdrift::formats
