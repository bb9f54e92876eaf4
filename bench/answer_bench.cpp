// Answers at scale: on libraries of 1000 and 10,000 imported skills (a SKILL.md and a reference file of 20 KiB each),
// the program's own time for list_vault_skills, get_loadout_detail and create_loadout of a loadout of every skill,
// and for removing the first member of that loadout and adding it back; then how each cost per skill grows from the
// smaller library to the larger (1.00 is linear) and removing against adding. The baseline, measured in the same run
// at each size, is reading every skill's SKILL.md whole. Best of five; sets no limits.
//
// Usage: ./build/answer_bench [SKILLS ...]   (default: 1000 10000)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "commands/loadouts.hpp"
#include "commands/vault_commands.hpp"
#include "models/request_records.hpp"
#include "util/executor.hpp"

namespace fs = std::filesystem;
using namespace dornavelt;
using bench::die;
using bench::must;
using bench::seconds;

namespace {

constexpr int kRepeats = 5;
constexpr size_t kFileBytes = 20 * 1024;

struct Figures {
    size_t skills = 0;
    // Whole seconds for the full run at this size, not per skill. Each starts at 1e300, above any
    // real timing, so the first std::min always takes the first measurement.
    double baseline = 1e300, listing = 1e300, detail = 1e300, create = 1e300, remove = 1e300, add = 1e300;
};

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) die("cannot write " + path.string());
}

// Appends `line` until the text reaches kFileBytes, then cuts it there, so every file is exactly
// 20,480 bytes and its last line may break off mid-word. `line` must not be empty, or a short head
// would never grow to the size and the loop would not end.
std::string filled(std::string head, const std::string& line) {
    while (head.size() < kFileBytes) head += line;
    head.resize(kFileBytes);
    return head;
}

// Writes the source folders and returns one import plan for each, in the same order. The index
// goes into the slug, the description and the filler, so no two skills share a name or content;
// only the command mentioned repeats, with skill 9 naming /bench-2 since 9 % 7 is 2.
std::vector<ImportPlan> make_library(const fs::path& root, size_t count) {
    std::vector<ImportPlan> plans;
    for (size_t i = 0; i < count; ++i) {
        const std::string slug = "bench-skill-" + std::to_string(i);
        const fs::path folder = root / slug;
        fs::create_directories(folder);
        write_text(folder / "SKILL.md",
                   filled("---\nname: " + slug + "\ndescription: Bench skill " + std::to_string(i) +
                              ".\n---\n\n# " + slug + "\n\nRun /bench-" + std::to_string(i % 7) + " first.\n",
                          "Step " + std::to_string(i) + " of the instructions. "));
        write_text(folder / "reference.md", filled("", "Reference line " + std::to_string(i) + ". "));
        plans.push_back({folder.string(), ImportAction::Import, std::nullopt});
    }
    return plans;
}

// Reads the copies in the Vault, found by slug, not the source folders the import took them from.
// The single buffer is reused, so allocation is paid once and not per file.
void read_skill_mds(const AppState& state, const std::vector<SkillRecord>& skills) {
    std::vector<char> buf(64 * 1024);
    for (const SkillRecord& skill : skills) {
        const int fd = open((state.vault_dir / skill.slug / "SKILL.md").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) die("cannot open a SKILL.md");
        // A 20,480-byte file fits the 65,536-byte buffer, so normally one read takes it whole and
        // the next returns 0 and ends the loop.
        while (read(fd, buf.data(), buf.size()) > 0) {
        }
        close(fd);
    }
}

// Imports a library, puts every skill in one lasting loadout, then times each command once per
// round and keeps the lowest. A round leaves the number of loadouts and members as it found them,
// so all five do equal work. `count` must be at least 1, because each round takes the loadout's
// front member.
Figures measure(const fs::path& work, size_t count, ParallelHelpers& helpers) {
    Figures f;
    f.skills = count;
    auto state = bench::fresh_state(work / "home", helpers);
    bench::InlineAppHandle app(*state);
    must(commands::batch_import_skills(make_library(work / "library", count), std::nullopt, *state, app), "import");
    const auto skills = must(commands::list_vault_skills(std::nullopt, *state), "list");
    // The reports divide by the number of skills asked for, so a partial import would make the
    // growth figures wrong.
    if (skills.size() != count) die("not every skill was imported");
    std::vector<std::string> ids;
    for (const SkillRecord& skill : skills) ids.push_back(skill.id);
    const std::string all =
        must(commands::create_loadout({"Everything", std::nullopt, ids}, *state, app), "loadout").loadout.id;

    for (int r = 0; r < kRepeats; ++r) {
        f.baseline = std::min(f.baseline, seconds([&] { read_skill_mds(*state, skills); }));
        f.listing = std::min(f.listing, seconds([&] {
                                 if (must(commands::list_vault_skills(std::nullopt, *state), "list").size() != count) {
                                     die("the listing lacks skills");
                                 }
                             }));
        f.detail = std::min(f.detail, seconds([&] {
                                if (must(commands::get_loadout_detail(all, *state), "detail").skills.size() != count) {
                                    die("the detail lacks members");
                                }
                            }));
        // Declared outside the timed closures so that the answers outlive them: the size checks
        // and the delete below use it without adding to the figures.
        LoadoutDetail made;
        f.create = std::min(f.create, seconds([&] {
                                made = must(commands::create_loadout({"Bench " + std::to_string(r), std::nullopt, ids},
                                                                     *state, app),
                                            "create");
                            }));
        if (made.skills.size() != count) die("the loadout lacks members");
        // Untimed, and needed so that the next round's create again starts with only the lasting
        // loadout present.
        must(commands::delete_loadout(made.loadout.id, *state, app), "delete");

        // The first member leaves (every other one renumbered) and comes back at the end.
        const std::string first = must(commands::get_loadout_detail(all, *state), "detail").skills.front().skill.id;
        f.remove = std::min(f.remove, seconds([&] {
                                made = must(commands::remove_skill_from_loadout(all, first, *state, app), "remove");
                            }));
        if (made.skills.size() != count - 1) die("the member was not removed");
        // Depends on the removal just before it: `first` has to be out of the loadout for this to
        // add a member.
        f.add = std::min(f.add, seconds([&] {
                             made = must(commands::add_skill_to_loadout(all, first, *state, app), "add");
                         }));
        if (made.skills.size() != count) die("the member was not added");
    }
    return f;
}

void report(const Figures& f) {
    const auto line = [&](const char* name, double took) {
        // Times are in seconds, hence the 1e3. A listing of 0.010 s against a baseline of 0.050 s
        // prints 10.00 ms and a ratio of 0.20.
        std::printf("  %-44s %9.2f ms  ratio to baseline %6.2f\n", name, took * 1e3, took / f.baseline);
    };
    std::printf("%zu skills (best of %d)\n", f.skills, kRepeats);
    std::printf("  baseline: reading every SKILL.md          %9.2f ms\n", f.baseline * 1e3);
    line("list_vault_skills", f.listing);
    line("get_loadout_detail, every skill a member", f.detail);
    line("create_loadout of every skill", f.create);
    line("remove_skill_from_loadout, the first member", f.remove);
    line("add_skill_to_loadout, that member back", f.add);
    std::printf("  remove / add                                 %6.2f (goal <= 1.3)\n", f.remove / f.add);
}

void report_growth(const Figures& small, const Figures& large) {
    const double scale = double(large.skills) / double(small.skills);
    const auto line = [&](const char* name, double a, double b) {
        // Divides the growth in time by the growth in skills. From 1000 to 10,000 skills the scale
        // is 10, so a command going from 20 ms to 240 ms prints 240 / 20 / 10 = 1.20, or 20% more
        // per skill.
        std::printf("  %-44s %6.2f\n", name, b / a / scale);
    };
    std::printf("growth of the cost per skill, %zu -> %zu skills (goal <= 1.2; 1.00 is linear)\n", small.skills,
                large.skills);
    line("list_vault_skills", small.listing, large.listing);
    line("get_loadout_detail", small.detail, large.detail);
    line("create_loadout", small.create, large.create);
    line("remove_skill_from_loadout", small.remove, large.remove);
    line("add_skill_to_loadout", small.add, large.add);
    // The baseline's own growth shows how far plain file reading departs from linear, to weigh the
    // figures above against.
    line("baseline: reading every SKILL.md", small.baseline, large.baseline);
}

}  // namespace

int main(int argc, char** argv) {
    Executor executor;  // the program's lanes, whose helpers share out the reads
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty()) counts = {1000, 10000};
    std::vector<Figures> measured;
    for (size_t count : counts) {
        // mkdtemp overwrites the X's in place, so the template is made anew for each size.
        char pattern[] = "/tmp/dornavelt-answer-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
        measured.push_back(measure(pattern, count, executor.parallel_helpers()));
        // The application state was destroyed when measure returned, so nothing of it is still in
        // use when its folder goes.
        fs::remove_all(pattern);
        report(measured.back());
    }
    // Compares the first and last sizes given; sizes in between appear only in their own reports.
    if (measured.size() > 1) report_growth(measured.front(), measured.back());
}
