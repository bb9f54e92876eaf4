/*
 * Drives the scan, import, detail, summary and deploy commands over skill folders that hold
 * symbolic links, and checks which links are refused, which arrive as files and which stay links.
 * The first test collects its command replies in replies_, adds the bodies of the requests the
 * fake service received, and finally searches them for a planted secret and for the process's
 * environment. Its steps build on one another: the Vault filled by the batch import is altered by
 * hand and then read again by other commands. The second test follows shared folders and files
 * from the scan to the deployed copies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "deploy_fixture.hpp"
#include "online_fixture.hpp"
#include "skill_fixture.hpp"
#include "util/paths.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSummarize = "/api/v1/skills/summarize";
// Planted in the test home's credentials file. The checks search for TOPSECRET alone, so a reply
// that carries only that part of the line is caught as well.
constexpr const char* kSecret = "aws_secret_access_key = TOPSECRET-4711";

// The entries of this process's environment as /proc shows them: what a link to /proc/self/environ would reach.
std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    const std::string all = testing::read_file("/proc/self/environ");
    // Entries end with a NUL byte. For "AB=1\0CD=2\0" the first find gives 4, the entry is the
    // four characters from 0, and the next start is 5; after the last NUL start equals the size
    // and the loop ends.
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        const std::string entry = all.substr(start, end - start);
        // Short entries such as "A=1" could turn up in a reply by chance and fail the check
        // without a leak.
        if (entry.size() >= 8) entries.push_back(entry);
        // Without a closing NUL the substr above has taken the rest. Going on would wrap end + 1
        // to 0 and start over.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return entries;
}

// Skill folders cloned from anywhere, scanned and imported through the commands as the page calls them.
class SkillLinks : public ::testing::Test {
protected:
    framework::Reply call(std::string_view command, const json& args) {
        framework::Reply reply = app_.call(command, args.dump());
        // Error texts are kept like results, since a message could carry file content too.
        replies_.push_back(reply ? *reply : reply.error());
        return reply;
    }

    // Fails for every answer so far that holds the secret or an entry of the environment.
    void expect_nothing_leaked() {
        const auto environment = environment_entries();
        // An empty list would let the inner loop pass without comparing anything.
        ASSERT_FALSE(environment.empty());
        for (const std::string& reply : replies_) {
            EXPECT_EQ(reply.find("TOPSECRET"), std::string::npos) << reply;
            for (const std::string& entry : environment) EXPECT_EQ(reply.find(entry), std::string::npos) << reply;
        }
    }

    // Declared before app_, so it is set up first and torn down after the application.
    testing::OnlineEnv online_;
    testing::TestApp app_;
    std::vector<std::string> replies_;
};

TEST_F(SkillLinks, RefusedFoldersFailAloneAndNothingALinkReachesIsReadOrSent) {
    const fs::path home = app_.dir() / "home";
    const fs::path sources = app_.dir() / "sources";
    testing::write_file(home / ".aws/credentials", kSecret);

    const fs::path good = testing::make_skill(sources / "good", "Good");
    testing::write_file(good / "docs/notes.md", "inside notes");
    // Relative and inside the folder: this is the link that the import has to turn into a regular
    // file.
    fs::create_symlink("docs/notes.md", good / "notes.md");
    const fs::path swapped = testing::make_skill(sources / "swapped", "Swapped");
    // Kept as links: one to the home, which holds the secret, and one to an ancestor.
    const fs::path linked = testing::make_skill(sources / "linked", "Linked");
    fs::create_directory_symlink(home, linked / "home");
    fs::create_directories(linked / "refs");
    // From refs, ".." is the skill folder itself, so a walk that followed links would go round
    // through refs/up/refs/up without end.
    fs::create_directory_symlink("..", linked / "refs/up");

    // A folder to be refused, with the exact error expected from the scan, the single import and
    // the batch alike.
    struct Refused {
        fs::path folder;
        std::string text;
    };
    std::vector<Refused> refused;
    auto add = [&](const std::string& name, const fs::path& link, const fs::path& target, const std::string& why) {
        const fs::path folder = sources / name;
        // When the link is SKILL.md itself no real file may be written first, because
        // create_symlink fails on a name that is taken.
        if (link != "SKILL.md") testing::make_skill(folder, name);
        fs::create_directories((folder / link).parent_path());
        fs::create_symlink(target, folder / link);
        refused.push_back({folder, "IO error: " + shown_path(folder / link) + ": " + why});
    };
    add("secret", "SKILL.md", home / ".aws/credentials", "Link leads outside the skill folder");
    add("environ", "SKILL.md", "/proc/self/environ", "Link leads outside the skill folder");
    const fs::path deep = testing::make_skill(sources / "deep", "Deep");
    testing::make_nested_folders(deep, 10000);
    // The error names the first folder past the 256 allowed levels, not the deepest of the 10000.
    refused.push_back({deep, "IO error: Folder tree is deeper than 256 levels: " +
                                 path_to_text(testing::nested_path(deep, 257))});

    // The good folders go in first and the refused ones after them; the indexes into the batch
    // answer below rely on this order.
    json plans = json::array();
    for (const fs::path& folder : {good, swapped, linked}) {
        plans.push_back({{"candidatePath", folder.string()}, {"action", "import"}});
    }
    for (const auto& r : refused) {
        EXPECT_EQ(call("scan_skill_dirs", {{"paths", {r.folder.string()}}}), framework::reply_error(r.text));
        EXPECT_EQ(call("import_skill", {{"candidatePath", r.folder.string()}}), framework::reply_error(r.text));
        plans.push_back({{"candidatePath", r.folder.string()}, {"action", "import"}});
    }
    for (const fs::path& folder : {good, linked}) {
        auto scanned = call("scan_skill_dirs", {{"paths", {folder.string()}}});
        ASSERT_TRUE(scanned) << scanned.error();
    }

    {
        // Imported without reaching the service: the job this starts fails at once without the key.
        testing::ScopedEnv no_key("DORNAVELT_API_SIGNING_KEY", nullptr);
        auto results = call("batch_import_skills", {{"plans", plans}});
        ASSERT_TRUE(results) << results.error();
        // The job has to end while the key is still unset. If it ran on past this scope it could
        // find the key and send requests that the check of asked skills does not expect.
        app_.app().wait_for_tasks();
        const json answer = json::parse(*results);
        // One result for each plan, failed ones included, so a refused folder does not cut the
        // batch short.
        ASSERT_EQ(answer.size(), refused.size() + 3);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(answer[i]["status"], "imported") << answer[i];
        for (size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(answer[i + 3]["status"], "failed") << refused[i].folder;
            EXPECT_EQ(answer[i + 3]["message"], refused[i].text);
        }
    }

    // Only the three skills are in the Vault, with no staging folder beside them; a link inside arrives as a file,
    // the others stay links.
    const fs::path vault = app_.state().vault_dir;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(vault)) entries.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"good", "linked", "swapped"}));
    // symlink_status does not follow links, so a link left in place would show up as one here.
    EXPECT_EQ(fs::symlink_status(vault / "good/notes.md").type(), fs::file_type::regular);
    EXPECT_EQ(testing::read_file(vault / "good/notes.md"), "inside notes");
    // Kept links get absolute, resolved targets: the ".." of refs/up now names the source folder,
    // not the Vault copy that holds it.
    EXPECT_EQ(fs::read_symlink(vault / "linked/home"), fs::canonical(home));
    EXPECT_EQ(fs::read_symlink(vault / "linked/refs/up"), fs::canonical(linked));

    // A Vault copy whose SKILL.md was made a link afterwards is read under the same rule by every reader.
    fs::remove(vault / "swapped/SKILL.md");
    fs::create_symlink(home / ".aws/credentials", vault / "swapped/SKILL.md");
    const json listed = json::parse(*call("list_vault_skills", json::object()));
    ASSERT_EQ(listed.size(), 3u);
    // Gives null when no record has the slug.
    auto record_of = [&](std::string_view slug) {
        for (const json& record : listed) {
            if (record["slug"] == slug) return record;
        }
        return json();
    };
    const json swapped_record = record_of("swapped");
    const json good_record = record_of("good");
    // The list still answers for the altered skill, with an empty excerpt; the refusal itself
    // comes from the detail command.
    EXPECT_EQ(swapped_record["skill_md_excerpt"], "");
    EXPECT_EQ(call("get_skill_detail", {{"skillId", swapped_record["id"]}}),
              framework::reply_error("IO error: " + shown_path(vault / "swapped/SKILL.md") +
                                     ": Link leads outside the skill folder"));
    auto detail = call("get_skill_detail", {{"skillId", good_record["id"]}});
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ(json::parse(*detail)["skill_md"], testing::skill_md("Good"));

    // The summary job asks about the two readable skills only.
    ASSERT_TRUE(call("start_pending_skill_summaries", json::object()));
    // The requests come from a background job, so the fake service's record is complete only after
    // this wait.
    app_.app().wait_for_tasks();
    std::vector<std::string> asked;
    for (const auto& request : online_.peers().requests(kSummarize)) {
        asked.push_back(json::parse(request.body)["skill"]["slug"].get<std::string>());
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"good", "linked"}));
    // Takes the bodies sent to every path, not just the summaries, so that whatever went out is
    // searched too.
    for (const auto& request : online_.peers().requests()) replies_.push_back(request.body);

    expect_nothing_leaked();
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        // is_regular_file follows links, hence the separate test for them. The planted file is
        // left out because it holds the secret by design.
        if (!entry.is_regular_file() || entry.is_symlink() || entry.path() == home / ".aws/credentials") continue;
        EXPECT_EQ(testing::read_file(entry.path()).find("TOPSECRET"), std::string::npos) << entry.path();
    }
    testing::expect_no_file_holds_key(home);
}

// The two ways people share material between skills, in a home with other skills beside them: a folder linked to a
// tree elsewhere in the home, and a file linked to a sibling skill's.
TEST(SharedLinks, SkillsThatLinkOutsideScanImportAndDeployAndTheAgentStillReachesTheSharedFiles) {
    testing::DeployApp app;
    const fs::path home = app.home();
    testing::write_file(home / "dotfiles/shared-templates/review.md", "shared review");
    const fs::path skills = home / ".claude/skills";
    const fs::path writer = testing::make_skill(skills / "writer", "Writer");
    fs::create_directory_symlink(home / "dotfiles/shared-templates", writer / "shared");
    const fs::path other = testing::make_skill(skills / "other-skill", "Other");
    testing::write_file(other / "SEE-ALSO.md", "see also");
    const fs::path reader = testing::make_skill(skills / "reader", "Reader");
    // Relative to the reader folder, so the same text would mean another place in the Vault; the
    // copy is therefore expected to hold the absolute path.
    fs::create_symlink("../other-skill/SEE-ALSO.md", reader / "SEE-ALSO.md");
    testing::make_skill(home / ".codex/skills/plain", "Plain");

    json paths = json::array();
    for (const json& source : app.ok("get_default_scan_paths", json::object())) paths.push_back(source["path"]);
    const json scanned = app.ok("scan_skill_dirs", {{"paths", paths}});
    std::vector<std::string> names;
    json plans = json::array();
    for (const json& candidate : scanned) {
        names.push_back(candidate["name"]);
        plans.push_back({{"candidatePath", candidate["path"]}, {"action", "import"}});
    }
    // Compared unsorted: the scan has to return the skills of both agents' folders in name order,
    // and the links must not add candidates.
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Plain", "Reader", "Writer"}));
    const json imported = app.ok("batch_import_skills", {{"plans", plans}});
    app.app().wait_for_tasks();
    // Ids by slug, as the deploy command takes an id that is known only from the import.
    std::map<std::string, std::string> ids;
    for (const json& result : imported) {
        ASSERT_EQ(result["status"], "imported") << result;
        ids[result["skill"]["slug"]] = result["skill"]["id"];
    }
    EXPECT_EQ(fs::read_symlink(app.vault() / "writer/shared"), fs::canonical(home / "dotfiles/shared-templates"));
    EXPECT_EQ(fs::read_symlink(app.vault() / "reader/SEE-ALSO.md"), fs::canonical(other / "SEE-ALSO.md"));

    const fs::path by_link = home / ".agents/skills";
    const fs::path by_copy = home / "project/.claude/skills";
    // The first target keeps add_target's default strategy and the second asks for copies; both
    // must reach the same shared files.
    const std::string link_id = app.add_target(AgentId::Custom, "Agents", by_link);
    const std::string copy_id =
        app.add_target(AgentId::Custom, "Project", by_copy, DeployStrategy::Copy, TargetScope::Project);
    for (const std::string& target : {link_id, copy_id}) {
        for (const char* slug : {"writer", "reader"}) {
            app.ok("deploy_skill_to_target", {{"skillId", ids[slug]}, {"targetId", target}});
        }
    }
    for (const fs::path& agent_folder : {by_link, by_copy}) {
        SCOPED_TRACE(agent_folder);
        EXPECT_EQ(testing::read_file(agent_folder / "writer/shared/review.md"), "shared review");
        EXPECT_EQ(testing::read_file(agent_folder / "reader/SEE-ALSO.md"), "see also");
    }
    // Even a deployment by copy carries the shared folder as a link and does not duplicate its
    // files.
    EXPECT_TRUE(fs::is_symlink(by_copy / "writer/shared"));
}

}  // namespace
}  // namespace dornavelt
