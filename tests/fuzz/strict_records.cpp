// The strict reader over every record it reads from outside: the stored records and the analysis service's answers.
// An input is a record name on the first line and JSON after it. A record that reads is written back in the output
// form and in the array form; both must read again to the same record.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "models/loadout_plan.hpp"
#include "models/online.hpp"
#include "models/summary.hpp"
#include "services/loadouts/organization.hpp"
#include "services/market/skills_sh.hpp"
#include "services/skill_map/summarize.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::fuzz {
namespace {

// A failed read points inside the input.
void check_position(const strict_json::ReadError& error, std::string_view input) {
    size_t lines = 1;
    for (char c : input) lines += c == '\n';
    check(!error.message.empty() && error.line >= 1 && error.line <= lines && error.column <= input.size(),
          "the error points inside the input", error.display());
}

template <class T>
void read_again(std::string_view form, const std::string& text, const std::string& expected) {
    auto again = strict_json::read_json<T>(text);
    check(again.has_value(), form, text + "\n" + (again ? "" : again.error().display()));
    check(to_json_text(*again) == expected, form, text + "\nwritten as\n" + to_json_text(*again));
}

template <class T>
void round_trip(std::string_view json) {
    auto record = strict_json::read_json<T>(json);
    if (!record) return check_position(record.error(), json);
    const std::string written = to_json_text(*record);
    read_again<T>("the output form reads again to the same record", written, written);
    read_again<T>("the array form reads to the same record", to_array_text(*record), written);
}

// The organisation snapshots have their own byte-exact writers; the array form holds their one map.
template <class T>
void snapshot_round_trip(std::string_view json, std::optional<T> (*read)(std::string_view),
                         std::string (*write)(const T&), std::string_view key) {
    auto snapshot = read(json);
    if (!snapshot) return;
    const std::string written = write(*snapshot);
    auto again = read(written);
    check(again && *again == *snapshot, "the stored snapshot reads again to the same snapshot", written);
    const std::string prefix = "{\"" + std::string(key) + "\":";
    check(written.starts_with(prefix) && written.ends_with("}"), "the snapshot is one keyed map", written);
    const std::string array = "[" + written.substr(prefix.size(), written.size() - prefix.size() - 1) + "]";
    auto from_array = read(array);
    check(from_array && *from_array == *snapshot, "the snapshot's array form reads to the same snapshot", array);
}

const std::map<std::string_view, std::function<void(std::string_view)>>& readers() {
    using namespace services;
    static const std::map<std::string_view, std::function<void(std::string_view)>> table = {
        {"SkillAnalysis", round_trip<SkillAnalysis>},
        {"SkillHumanSummary", round_trip<SkillHumanSummary>},
        {"LoadoutGenerationPlan", round_trip<LoadoutGenerationPlan>},
        {"SkillSummaryResponse", round_trip<skill_map::SkillSummaryResponse>},
        {"SkillsShSnapshot", round_trip<market::SkillsShSnapshot>},
        {"SkillOrganizationSnapshot",
         [](std::string_view json) {
             snapshot_round_trip(json, loadouts::read_skill_snapshot, loadouts::skill_snapshot_json, "checksums");
         }},
        {"LoadoutOrganizationSnapshot",
         [](std::string_view json) {
             snapshot_round_trip(json, loadouts::read_loadout_snapshot, loadouts::loadout_snapshot_json, "loadouts");
         }},
    };
    return table;
}

}  // namespace
}  // namespace dornavelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dornavelt::fuzz;
    const std::string_view input = as_text(data, size);
    const size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos) return -1;
    const auto reader = readers().find(input.substr(0, line_end));
    if (reader == readers().end()) return -1;
    reader->second(input.substr(line_end + 1));
    return 0;
}
