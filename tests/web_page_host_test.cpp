// The browser host, natively: its trace equals the
// renderer's, keys typed at a poll are read by that poll, and the link's keys
// replay the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hosts/common/key_script.hpp"
#include "hosts/render/renderer.hpp"
#include "hosts/common/formats/crc32.hpp"
#include "hosts/web/page_host.hpp"

namespace ifsdrift {
namespace {

// A page that keeps the trace and may type keys at given frames.
class keeping_page final : public web::page {
public:
    std::string trace;
    std::function<void(std::int64_t)> at_poll;
    void take_turn(std::int64_t frame) override {
        if (at_poll) at_poll(frame);
    }
    void trace_line(std::string_view line) override { trace += line; }
};

std::string renderer_trace(std::uint16_t seed, const std::string& keys, std::int64_t frames) {
    render::render_options options;
    options.seed = seed;
    options.frames = frames;
    options.keys = host::parse_key_script(keys).keys;
    options.trace = true;
    options.quiet = true;
    std::FILE* out = std::tmpfile();
    render::run_render(options, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

web::page_outcome run_page(keeping_page& page, std::uint16_t seed, const std::string& keys, std::int64_t frames) {
    web::page_run run;
    run.seed = seed;
    run.script = {host::parse_key_script(keys).keys, frames};
    run.trace = true;
    web::page_host host(std::move(run), page);
    return host.run();
}

// Both ways of taking the CRC (the library's, natively, and the table's, in
// the browser) against zlib's, in one piece and carried on over two.
TEST(crc32, equals_zlib_on_every_length_and_alignment) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(1031);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    for (auto crc : {formats::crc32_update, formats::portable_crc32_update}) {
        for (std::size_t start : {0, 1, 3}) {
            for (std::size_t size : {0, 1, 3, 4, 5, 8, 1000}) {
                const auto expected = ::crc32(0L, data.data() + start, static_cast<uInt>(size));
                EXPECT_EQ(crc(0, data.data() + start, size), expected) << start << " " << size;
                const std::size_t half = size / 2;
                EXPECT_EQ(crc(crc(0, data.data() + start, half), data.data() + start + half, size - half), expected)
                    << start << " " << size << " in two";
            }
        }
    }
}

TEST(page_host, trace_equals_the_renderer_for_seeds_and_key_scripts) {
    struct run { std::uint16_t seed; std::string keys; std::int64_t frames; };
    for (const run& r : std::vector<run>{{1, "", 30}, {2, "10:e,20:3,30:n,31:W,35:f2", 40}, {600, "3:1,3:2,5:x", 20}}) {
        keeping_page page;
        const web::page_outcome outcome = run_page(page, r.seed, r.keys, r.frames);
        EXPECT_EQ(page.trace, renderer_trace(r.seed, r.keys, r.frames)) << r.seed;
        EXPECT_EQ(outcome.program_ended(), r.keys.find('x') != std::string::npos || r.keys.find("f2") != std::string::npos);
    }
}

TEST(page_host, keys_typed_at_a_poll_are_read_there_and_the_link_replays_them) {
    keeping_page page;
    web::page_host* host = nullptr;
    page.at_poll = [&](std::int64_t frame) {
        if (frame == 4) host->type_key({'e', 0x12});
        if (frame == 9) host->type_key({'3', 0x04});
        if (frame == 15) host->type_key({0, 0x3B});  // F1: not a command
    };
    const web::page_outcome outcome = [&] {
        web::page_run run;
        run.seed = 77;
        run.script.keys = host::parse_key_script("2:q,9:w").keys;
        run.trace = true;
        web::page_host h(std::move(run), page);
        host = &h;
        const web::page_outcome o = h.run();
        // A printable key is kept without its scan code, as records keep it;
        // F1 (character 0) keeps its scan code, which the program reads.
        EXPECT_EQ(h.link_keys(), "2:q,4:e,9:w,9:3,15:f1");
        return o;
    }();
    EXPECT_TRUE(outcome.program_ended());
    EXPECT_EQ(outcome.frames, 15);
    // The link replays the run, and so do the keys exactly as typed.
    EXPECT_EQ(page.trace, renderer_trace(77, "2:q,4:e,9:w,9:3,15:f1", 100));
    EXPECT_EQ(page.trace, renderer_trace(77, "2:q,4:raw:65:12,9:w,9:raw:33:04,15:f1", 100));
}

}  // namespace
}  // namespace ifsdrift
