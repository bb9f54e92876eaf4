/*
 * Checks that scanning and importing a skill give the same parse, checksum or error as parsing and
 * checksumming the folder in two separate reads, and that each step opens SKILL.md once. The first
 * test runs read_separately over the folders from cases() and holds the scanner, stage_skill and
 * prepare_plan to its result. The second wraps each step in skill_md_opens, which watches the
 * folder through inotify. Its last step depends on the vault being filled after the others have
 * run.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/checksum/checksum.hpp"
#include "services/parser/parser.hpp"
#include "services/scanner/scanner.hpp"
#include "services/vault/import.hpp"
#include "services/vault/import_plan.hpp"
#include "skill_fixture.hpp"
#include "util/executor.hpp"
#include "util/json_forms.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using testing::make_skill;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// What a folder gives when SKILL.md is parsed and the folder checksummed separately, each reading for itself: the
// parse and the checksum, or the first error's text.
struct Reading {
    // Stays empty whenever error is set, even if the parse worked and only the checksum failed.
    nlohmann::json parsed;
    std::string checksum;
    // Empty means success; the first test chooses between its two branches by this alone.
    std::string error;
};

Reading read_separately(const fs::path& folder) {
    // The parse runs first, so when both reads would fail, its error is the one the scan and the
    // import must report.
    auto parsed = services::parser::parse_skill_dir(folder);
    if (!parsed) return {{}, {}, parsed.error().display()};
    auto checksum = services::checksum::directory_checksum(folder);
    if (!checksum) return {{}, {}, checksum.error().display()};
    return {to_value(*parsed), *checksum, {}};
}

// The fixture folders, and folders whose SKILL.md is not a plain file directly inside, or fails to read.
std::vector<fs::path> cases(const fs::path& dir) {
    std::vector<fs::path> out;
    // The iterator gives the folders in no fixed order; each is checked on its own, so the order
    // does not matter.
    for (const auto& entry : fs::directory_iterator(fs::path(DORNAVELT_TEST_FIXTURES) / "skills")) {
        if (entry.is_directory()) out.push_back(entry.path());
    }
    const fs::path nested = make_skill(dir / "nested", "Outer", "# Usage\n\nRun `/outer`.\n");
    make_skill(nested / "inner", "Inner", "# Usage\n\nRun `/inner`.\n");  // only the folder's own is known
    write_file(nested / "scripts/run.sh", "echo\n");
    out.push_back(nested);

    make_skill(dir / "linked-inside/docs", "Linked", "# Usage\n\nRun `/linked`.\n");
    // Renamed so that the link ends at a file inside the folder that is not itself called
    // SKILL.md.
    fs::rename(dir / "linked-inside/docs/SKILL.md", dir / "linked-inside/docs/main.md");
    fs::create_symlink("docs/main.md", dir / "linked-inside/SKILL.md");
    out.push_back(dir / "linked-inside");

    make_skill(dir / "other", "Other");
    fs::create_directories(dir / "linked-sibling");
    // This link leaves the folder but ends at a file that is also called SKILL.md. The next
    // folder's link leaves it for a file of another name, so the two can be treated differently.
    fs::create_symlink("../other/SKILL.md", dir / "linked-sibling/SKILL.md");
    out.push_back(dir / "linked-sibling");

    write_file(dir / "notes.md", "not a skill");
    fs::create_directories(dir / "linked-outside");
    fs::create_symlink("../notes.md", dir / "linked-outside/SKILL.md");
    out.push_back(dir / "linked-outside");

    write_file(dir / "not-utf8/SKILL.md", "---\nname: \xff\xfe\n---\n");
    out.push_back(dir / "not-utf8");
    // Here SKILL.md exists but is a directory, which is a different failure from the folder below
    // that has no such entry.
    fs::create_directories(dir / "folder-named-skill-md/SKILL.md");
    out.push_back(dir / "folder-named-skill-md");
    write_file(dir / "no-skill-md/README.md", "nothing here");
    out.push_back(dir / "no-skill-md");
    return out;
}

TEST(OneRead, TheScanAndTheImportGiveWhatSeparateReadsGive) {
    TempDir dir;
    // Kept beside "skills" and not inside it, so staged copies never become part of a folder under
    // test.
    const fs::path vault = dir / "vault";
    services::vault::BatchStaging staging(vault);
    Executor executor;
    for (const fs::path& folder : cases(dir / "skills")) {
        SCOPED_TRACE(folder.string());
        const Reading expected = read_separately(folder);

        auto scanned = services::scanner::read_skill_source(folder);
        auto imported = services::vault::stage_skill(folder, vault, std::nullopt);
        // A folder that cannot be read must fail in both steps with the very same text. There is
        // then nothing to compare or to plan, so the loop moves on.
        if (!expected.error.empty()) {
            // ASSERT leaves the whole test, so a wrong success here also ends the run for the
            // folders that follow; it guards the call to error() below.
            ASSERT_FALSE(scanned);
            EXPECT_EQ(scanned.error().display(), expected.error);
            ASSERT_FALSE(imported);
            EXPECT_EQ(imported.error().display(), expected.error);
            continue;
        }
        ASSERT_TRUE(scanned) << scanned.error().display();
        EXPECT_EQ(to_value(scanned->parsed), expected.parsed);
        EXPECT_EQ(scanned->checksum, expected.checksum);

        // The import hashes what it copies: the same checksum, and a copy of SKILL.md that is the text it parsed.
        ASSERT_TRUE(imported) << imported.error().display();
        const SkillRecord& record = imported->record;
        EXPECT_EQ(record.checksum, expected.checksum);
        EXPECT_EQ(record.name, expected.parsed["name"]);
        EXPECT_EQ(record.description, expected.parsed["description"]);
        EXPECT_EQ(record.skill_md_excerpt, expected.parsed["preview"]);
        EXPECT_EQ(nlohmann::json(record.slash_commands), expected.parsed["usage"]["slash_commands"]);
        // Both sides are read through their path, so for a linked SKILL.md this compares the text
        // reached and not whether the copy is a link.
        EXPECT_EQ(read_file(imported->copy.path() / "SKILL.md"), read_file(folder / "SKILL.md"));
        // A nested skill is not parsed as a skill of its own, yet its files must still arrive in
        // the copy.
        if (fs::exists(folder / "inner")) {
            EXPECT_EQ(read_file(imported->copy.path() / "inner/SKILL.md"), read_file(folder / "inner/SKILL.md"));
        }

        // A batch's plan read and copied ahead of its turn.
        auto prepared = services::vault::prepare_plan(ImportPlan{folder.string(), ImportAction::Import, std::nullopt},
                                                      vault, staging, executor.parallel_helpers());
        ASSERT_TRUE(prepared.scanned) << prepared.scanned.error().display();
        // The size is asserted before front() is used, which needs at least one element. A plan
        // for one folder gives one skill, even with another nested inside.
        ASSERT_EQ(prepared.scanned->size(), 1u);
        EXPECT_EQ(to_value(prepared.scanned->front().source.parsed), expected.parsed);
        EXPECT_EQ(prepared.scanned->front().source.checksum, expected.checksum);
        ASSERT_TRUE(prepared.staged);
        EXPECT_EQ(read_file(prepared.staged->path() / "SKILL.md"), read_file(folder / "SKILL.md"));
    }
}

// How often files named SKILL.md directly in a folder are opened while `run` runs.
template <class Run>
size_t skill_md_opens(const fs::path& folder, Run&& run) {
    // IN_NONBLOCK makes a read of the empty queue fail instead of waiting, and that is what ends
    // the loop below.
    UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    // The watch has to be in place before run() starts, as earlier opens are not reported. It
    // covers the folder's direct entries only, so a SKILL.md in a subfolder is not counted.
    EXPECT_GE(inotify_add_watch(watch.get(), folder.c_str(), IN_OPEN), 0);
    run();
    size_t opens = 0;
    std::vector<char> buffer(64 * 1024);
    for (ssize_t n; (n = read(watch.get(), buffer.data(), buffer.size())) > 0;) {
        // One read can return several events of different sizes: a fixed header followed by len
        // bytes of padded name. Each step must therefore add both, or the next header would be
        // read from the middle of a name.
        for (ssize_t off = 0; off < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + off);
            // An event about the watched folder itself carries no name and has len 0, so the name
            // is looked at only when there is one.
            if (event->len > 0 && std::strcmp(event->name, "SKILL.md") == 0) ++opens;
            off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

TEST(OneRead, EachStepOpensSkillMdOnce) {
    TempDir dir;
    const fs::path folder = make_skill(dir / "skill", "Once");
    // A second file gives the checksum and the copy something to open besides SKILL.md.
    write_file(folder / "reference.md", "more");
    const fs::path vault = dir / "vault";
    services::vault::BatchStaging staging(vault);
    const ImportPlan plan{folder.string(), ImportAction::Import, std::nullopt};
    Executor executor;
    ParallelHelpers& helpers = executor.parallel_helpers();

    // ASSERT inside the lambda returns from the lambda only, so the opens are still counted and
    // compared after a failure.
    EXPECT_EQ(skill_md_opens(folder, [&] { ASSERT_TRUE(services::scanner::scan_skill_dirs_impl({folder}, helpers)); }),
              1u);
    EXPECT_EQ(skill_md_opens(folder, [&] { ASSERT_TRUE(services::vault::stage_skill(folder, vault, {})); }), 1u);
    // Staging succeeds here because the vault does not hold the slug yet; this check must stay
    // ahead of the make_skill call below.
    EXPECT_EQ(skill_md_opens(folder,
                             [&] { ASSERT_TRUE(services::vault::prepare_plan(plan, vault, staging, helpers).staged); }),
              1u);
    // With its slug taken in the Vault, the plan is only read and checksummed, still from one read.
    make_skill(vault / "once", "Once");
    EXPECT_EQ(skill_md_opens(folder,
                             [&] {
                                 auto prepared = services::vault::prepare_plan(plan, vault, staging, helpers);
                                 ASSERT_TRUE(prepared.scanned);
                                 // Without this the count could come from another staged copy, and
                                 // the path that only reads would go untested.
                                 EXPECT_FALSE(prepared.staged);
                             }),
              1u);
}

}  // namespace
}  // namespace dornavelt
