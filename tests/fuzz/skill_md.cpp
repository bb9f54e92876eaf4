// The SKILL.md reader (front matter, preview, usage) over a folder holding the input as its SKILL.md. Whatever the
// text, a UTF-8 file reads; the answer keeps the parser's promises and its output form reads back as the same values.

#include <set>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "services/deployments/manifest.hpp"
#include "services/parser/parser.hpp"
#include "util/utf8.hpp"

using namespace dornavelt;
using namespace dornavelt::services;

namespace {

void check_unique(const std::vector<std::string>& list, std::string_view what) {
    // A set drops duplicates, so a repeat makes it smaller than the list: "/a", "/b", "/a" gives 2
    // against 3 and fails the check.
    const std::set<std::string> distinct(list.begin(), list.end());
    fuzz::check(distinct.size() == list.size(), what);
    for (const auto& item : list) fuzz::check(!item.empty(), "no list item is empty", what);
}

void check_promises(const parser::ParsedSkill& skill, std::string_view text) {
    fuzz::check(deployments::is_safe_slug(skill.slug), "the slug can be joined to a path", skill.slug);
    fuzz::check(!skill.name.empty(), "a skill always has a name");
    const std::string_view preview = skill.preview;
    const bool cut = preview != text;
    // The marker is stripped only from a shortened preview, because a short text may itself end
    // with "\n..." and is then shown whole.
    const std::string_view head = cut && preview.ends_with("\n...") ? preview.substr(0, preview.size() - 4) : preview;
    // A preview that differs from the text must have lost the marker and be a strict prefix: text
    // "abcdef" with preview "abc\n..." leaves head "abc", 3 bytes against 7 and 6. Without the
    // marker, head and preview are equally long and the check fails.
    fuzz::check(!cut || (head.size() < preview.size() && head.size() < text.size() && text.starts_with(head)),
                "the preview is the head of the text", skill.preview);
    // The limit counts characters, not bytes, so taking that many from the head must leave its
    // byte size unchanged.
    fuzz::check(utf8::take_chars(head, parser::kPreviewChars).size() == head.size(),
                "the preview holds at most its number of characters");
    check_unique(skill.usage.slash_commands, "slash commands are listed once each");
    check_unique(skill.usage.triggers, "triggers are listed once each");
    for (const auto& command : skill.usage.slash_commands) {
        fuzz::check(command.size() >= 2 && command[0] == '/', "a slash command starts with a slash", command);
    }
}

void check_output_form(const parser::ParsedSkill& skill) {
    const std::string written = to_json_text(skill);
    // With exceptions turned off, malformed output comes back as a discarded value, which the next
    // check reports together with the text.
    const auto read = nlohmann::json::parse(written, nullptr, false);
    fuzz::check(!read.is_discarded() && read == to_value(skill), "the output form reads back as the same values",
                written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // Static, so the inputs of one process share a single scratch folder and the same SKILL.md
    // path.
    static const fuzz::ScratchDir root("dornavelt-fuzz-skill");
    const auto folder = root.path() / "fuzzed-skill";
    fuzz::write_file(folder / "SKILL.md", text);
    auto skill = parser::parse_skill_dir(folder);
    // Only text that is not valid UTF-8 may fail to read; if such text does read, it must pass the
    // same checks below.
    if (!skill) {
        fuzz::check(!utf8::is_valid(text), "a UTF-8 SKILL.md always reads", skill.error().debug());
        return 0;
    }
    check_promises(*skill, text);
    check_output_form(*skill);
    return 0;
}
