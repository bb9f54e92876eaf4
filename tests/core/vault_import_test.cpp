/*
 * Takes skills through the file part of an import, stage_skill followed by place_staged, without a
 * database. The tests check the record that comes back, the folder that appears under the slug,
 * and what remains in the Vault when a step fails. stage_and_place joins the two steps, and
 * vault_entries lists the Vault so that a forgotten staging folder would show up beside the skill.
 */
#include <gtest/gtest.h>

#include <regex>

#include "services/checksum/checksum.hpp"
#include "services/vault/import.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using namespace services::vault;
using testing::make_skill;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The file work of an import, without its row: the staged copy renamed into place.
Result<SkillRecord> stage_and_place(const fs::path& source, const fs::path& vault,
                                    std::optional<std::string_view> new_name = std::nullopt) {
    auto staged = stage_skill(source, vault, new_name);
    if (!staged) return fail(staged.error());
    if (auto placed = place_staged(*staged, vault); !placed) return fail(placed.error());
    // The record is moved out last, because place_staged still works on the whole staged import.
    return std::move(staged->record);
}

// A Vault that does not exist gives an empty list, the same as an empty one, so tests that care
// about the difference ask fs::exists as well. Sorting is needed because directory_iterator
// promises no order.
std::vector<std::string> vault_entries(const fs::path& vault) {
    std::vector<std::string> out;
    if (!fs::exists(vault)) return out;
    for (const auto& e : fs::directory_iterator(vault)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(VaultImport, CopiesUnderTheSlugAndDescribesTheSource) {
    TempDir dir;
    const fs::path src = make_skill(dir / "src", "Code Review", "# Usage\n\nRun `/review` to start.\n");
    write_file(src / "docs/notes.txt", "linked notes");
    fs::create_symlink("docs/notes.txt", src / "notes.txt");
    // Taken before the import, so the record is compared with the source as it stood then.
    const std::string source_checksum = services::checksum::directory_checksum(src).value();

    {
        const fs::path vault = dir / "vault";
        auto r = stage_and_place(src, vault);
        ASSERT_TRUE(r) << r.error().display();
        // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
        // fourth with 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(r->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                      "[0-9a-f]{12}")));
        EXPECT_EQ(r->slug, "code-review");
        EXPECT_EQ(r->name, "Code Review");
        EXPECT_EQ(r->description, "A test skill");
        EXPECT_EQ(r->vault_path, (vault / "code-review").string());
        EXPECT_EQ(r->created_at, r->updated_at);
        EXPECT_EQ(r->slash_commands, std::vector<std::string>{"/review"});
        EXPECT_EQ(r->skill_md_excerpt, read_file(src / "SKILL.md"));
        EXPECT_FALSE(r->summary);
        // The link arrives as a regular file, while the checksum is the source's, which ignores the link.
        EXPECT_EQ(r->checksum, source_checksum);
        EXPECT_EQ(fs::symlink_status(vault / "code-review/notes.txt").type(), fs::file_type::regular);
        EXPECT_EQ(read_file(vault / "code-review/notes.txt"), "linked notes");
        // In the source notes.txt is a link and does not count, but in the copy it is a regular
        // file and does, so the two digests have to differ.
        EXPECT_NE(services::checksum::directory_checksum(vault / "code-review").value(), source_checksum);
        EXPECT_EQ(vault_entries(vault), std::vector<std::string>{"code-review"});
    }
}

TEST(VaultImport, ANewNameChangesOnlyTheSlug) {
    TempDir dir;
    const fs::path src = make_skill(dir / "src", "Code Review");
    // The spaces and the exclamation mark fall away and the letters are lowered, which leaves
    // "my-copy"; the record's name still comes from the skill itself.
    auto r = stage_and_place(src, dir / "vault", "  My Copy!");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->slug, "my-copy");
    EXPECT_EQ(r->name, "Code Review");
    EXPECT_TRUE(fs::exists(dir / "vault/my-copy/SKILL.md"));

    // Each of these leaves nothing to build a slug from, "日本" included, so they get the same
    // refusal as an empty name.
    for (const char* blank : {"!!!", "", "  ", "日本"}) {
        auto refused = stage_and_place(src, dir / "other-vault", blank);
        ASSERT_FALSE(refused) << blank;
        EXPECT_EQ(refused.error().display(), "Invalid input: Rename target cannot be empty");
    }
    // The name is refused before the Vault folder is created, not cleaned up afterwards.
    EXPECT_FALSE(fs::exists(dir / "other-vault"));
}

TEST(VaultImport, AnExistingFolderOfTheSlugIsRefusedUntouched) {
    TempDir dir;
    const fs::path src = make_skill(dir / "src", "Code Review");
    write_file(dir / "vault/code-review/SKILL.md", "older");
    auto r = stage_and_place(src, dir / "vault");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Skill already exists in Vault: code-review");
    EXPECT_EQ(read_file(dir / "vault/code-review/SKILL.md"), "older");
    // One entry means that the refused import left no staging folder next to the older skill.
    EXPECT_EQ(vault_entries(dir / "vault"), std::vector<std::string>{"code-review"});
}

TEST(VaultImport, AFailedCopyLeavesNothingBehind) {
    TempDir dir;
    const fs::path src = make_skill(dir / "src", "Code Review");
    write_file(src / "refs/guide.md", "guide");
    testing::make_link_fan(src / "refs", 40);  // the scan passes over its links, the copy stops at its bound
    // With the Vault already there, the empty listing at the end speaks of its contents and not of
    // a missing folder.
    fs::create_directories(dir / "vault");
    auto r = stage_and_place(src, dir / "vault");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io) << r.error().display();
    EXPECT_EQ(vault_entries(dir / "vault"), std::vector<std::string>{});
}

TEST(VaultImport, ParseErrorsComeFirst) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    auto r = stage_and_place(dir / "empty", dir / "vault");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "No SKILL.md found in: " + (dir / "empty").string());
    // The source is read before anything is written, so a folder without SKILL.md does not even
    // bring the Vault into being.
    EXPECT_FALSE(fs::exists(dir / "vault"));
}

}  // namespace
}  // namespace dornavelt
