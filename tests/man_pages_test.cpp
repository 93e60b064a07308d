// The man pages' option lists say what --help says, which comes from the
// programs' tables: the same options with the same value names, and every
// range and numeric default that --help gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "hosts/common/host_options.hpp"
#include "hosts/render/options.hpp"

namespace {

struct option_text {
    std::string value_name;  // "N", "FILE"; empty for none
    std::string text;        // the option's help, or its man paragraph
};

using option_texts = std::map<std::string, option_text>;  // by long name

// The options block of --help: "  [-h, ]--name [VALUE]  help", its help
// going on in lines indented further, up to the first blank line.
option_texts from_help(const std::string& help) {
    static const std::regex line(R"(^  (?:-\w, )?--([a-z-]+)(?: ([A-Z]+))?(?: |$)(.*))");
    option_texts options;
    std::istringstream in(help);
    std::string text;
    option_text* current = nullptr;
    while (std::getline(in, text)) {
        std::smatch match;
        if (text.empty() && current != nullptr) break;
        if (std::regex_match(text, match, line)) {
            current = &options[match[1]];
            *current = {match[2], match[3]};
        } else if (current != nullptr) {
            current->text += " " + text;
        }
    }
    return options;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tagged paragraphs of OPTIONS: ".TP", then ".B \-\-name",
// ".BI \-\-name " VALUE"" or ".BR \-h ", " \-\-help", then the paragraph.
option_texts from_man_page(const std::string& page) {
    static const std::regex tag(R"re(^\.B[IR]? .*\\-\\-([a-z\\-]+)(?: " ([A-Z]+)")?.*)re");
    option_texts options;
    std::istringstream in(page);
    std::string text;
    bool in_options = false;
    bool tag_next = false;
    option_text* current = nullptr;
    while (std::getline(in, text)) {
        if (text.starts_with(".SH")) {
            in_options = text == ".SH OPTIONS";
            current = nullptr;
            continue;
        }
        if (!in_options) continue;
        std::smatch match;
        if (text == ".TP") {
            tag_next = true;
        } else if (tag_next && std::regex_match(text, match, tag)) {
            tag_next = false;
            std::string name = match[1];
            for (std::size_t at = name.find("\\-"); at != std::string::npos; at = name.find("\\-")) name.erase(at, 1);
            current = &options[name];
            current->value_name = match[2];
        } else if (text.starts_with(".PP")) {
            current = nullptr;
        } else if (current != nullptr) {
            current->text += " " + text;
        }
    }
    return options;
}

void expect_same_options(const std::string& help, const std::string& page_path) {
    const option_texts helped = from_help(help);
    const option_texts paged = from_man_page(read_file(page_path));
    ASSERT_FALSE(helped.empty());
    for (const auto& [name, option] : helped) {
        SCOPED_TRACE("--" + name);
        const auto paragraph = paged.find(name);
        ASSERT_NE(paragraph, paged.end()) << "not in " << page_path;
        EXPECT_EQ(paragraph->second.value_name, option.value_name);
        const std::string& man = paragraph->second.text;
        // "(0 ... 65535)" is "0 to 65535" there; "(N >= 1)" is "N \(>= 1".
        static const std::regex range(R"(\((\d+) \.\.\. (\d+)\))");
        static const std::regex at_least(R"(\(([A-Z]) >= (\d+)\))");
        static const std::regex number_default(R"(default:? (\d+)\b)");
        std::smatch match;
        if (std::regex_search(option.text, match, range)) {
            EXPECT_NE(man.find(match[1].str() + " to " + match[2].str()), std::string::npos) << man;
        }
        if (std::regex_search(option.text, match, at_least)) {
            EXPECT_NE(man.find(match[1].str() + " \\(>= " + match[2].str()), std::string::npos) << man;
        }
        if (std::regex_search(option.text, match, number_default)) {
            const std::regex said("(default:? " + match[1].str() + "|" + match[1].str() + " by default)\\b");
            EXPECT_TRUE(std::regex_search(man, said)) << "default " << match[1] << ": " << man;
        }
    }
    for (const auto& [name, option] : paged) {
        EXPECT_TRUE(helped.contains(name)) << "--" << name << " is in " << page_path << " but not in --help";
    }
}

TEST(man_pages, list_the_options_of_help_with_their_values_ranges_and_defaults) {
    const std::string source = IFSDRIFT_SOURCE_DIR;
    {
        SCOPED_TRACE("ifsdrift");
        expect_same_options(ifsdrift::host::host_usage_text, source + "/man/ifsdrift.6");
    }
    {
        SCOPED_TRACE("ifsdrift-render");
        expect_same_options(ifsdrift::render::usage_text, source + "/man/ifsdrift-render.1");
    }
}

}  // namespace
