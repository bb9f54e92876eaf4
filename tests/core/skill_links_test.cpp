#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "online_fixture.hpp"
#include "skill_fixture.hpp"
#include "util/paths.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSummarize = "/api/v1/skills/summarize";
constexpr const char* kSecret = "aws_secret_access_key = TOPSECRET-4711";

// The entries of this process's environment as /proc shows them: what a link to /proc/self/environ would reach.
std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    const std::string all = testing::read_file("/proc/self/environ");
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        const std::string entry = all.substr(start, end - start);
        if (entry.size() >= 8) entries.push_back(entry);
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
        replies_.push_back(reply ? *reply : reply.error());
        return reply;
    }

    // Fails for every answer so far that holds the secret or an entry of the environment.
    void expect_nothing_leaked() {
        const auto environment = environment_entries();
        ASSERT_FALSE(environment.empty());
        for (const std::string& reply : replies_) {
            EXPECT_EQ(reply.find("TOPSECRET"), std::string::npos) << reply;
            for (const std::string& entry : environment) EXPECT_EQ(reply.find(entry), std::string::npos) << reply;
        }
    }

    testing::OnlineEnv online_;
    testing::TestApp app_;
    std::vector<std::string> replies_;
};

TEST_F(SkillLinks, RefusedFoldersFailAloneAndNothingTheyReachIsReadKeptOrSent) {
    const fs::path home = app_.dir() / "home";
    const fs::path sources = app_.dir() / "sources";
    testing::write_file(home / ".aws/credentials", kSecret);

    const fs::path good = testing::make_skill(sources / "good", "Good");
    testing::write_file(good / "docs/notes.md", "inside notes");
    fs::create_symlink("docs/notes.md", good / "notes.md");
    const fs::path swapped = testing::make_skill(sources / "swapped", "Swapped");

    struct Refused {
        fs::path folder;
        std::string text;
    };
    std::vector<Refused> refused;
    auto add = [&](const std::string& name, const fs::path& link, const fs::path& target, const std::string& why) {
        const fs::path folder = sources / name;
        if (link != "SKILL.md") testing::make_skill(folder, name);
        fs::create_directories((folder / link).parent_path());
        fs::create_symlink(target, folder / link);
        refused.push_back({folder, "IO error: " + why + path_to_text(folder / link)});
    };
    add("home-link", "home", home, "Link leads outside the skill folder: ");
    add("ancestor", "refs/up", "..", "Link leads back into a folder that holds it: ");
    add("secret", "SKILL.md", home / ".aws/credentials", "Link leads outside the skill folder: ");
    add("environ", "SKILL.md", "/proc/self/environ", "Link leads outside the skill folder: ");
    const fs::path deep = testing::make_skill(sources / "deep", "Deep");
    testing::make_nested_folders(deep, 10000);
    refused.push_back({deep, "IO error: Folder tree is deeper than 256 levels: " +
                                 path_to_text(testing::nested_path(deep, 257))});

    json plans = json::array();
    for (const fs::path& folder : {good, swapped}) {
        plans.push_back({{"candidatePath", folder.string()}, {"action", "import"}});
    }
    for (const auto& r : refused) {
        EXPECT_EQ(call("scan_skill_dirs", {{"paths", {r.folder.string()}}}), framework::reply_error(r.text));
        EXPECT_EQ(call("import_skill", {{"candidatePath", r.folder.string()}}), framework::reply_error(r.text));
        plans.push_back({{"candidatePath", r.folder.string()}, {"action", "import"}});
    }
    auto scanned = call("scan_skill_dirs", {{"paths", {good.string()}}});
    ASSERT_TRUE(scanned) << scanned.error();

    {
        // Imported without reaching the service: the job this starts fails at once without the key.
        testing::ScopedEnv no_key("DORNAVELT_API_SIGNING_KEY", nullptr);
        auto results = call("batch_import_skills", {{"plans", plans}});
        ASSERT_TRUE(results) << results.error();
        app_.app().wait_for_tasks();
        const json answer = json::parse(*results);
        ASSERT_EQ(answer.size(), refused.size() + 2);
        EXPECT_EQ(answer[0]["status"], "imported");
        EXPECT_EQ(answer[1]["status"], "imported");
        for (size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(answer[i + 2]["status"], "failed") << refused[i].folder;
            EXPECT_EQ(answer[i + 2]["message"], refused[i].text);
        }
    }

    // Only the two skills are in the Vault, with no staging folder beside them; a link inside arrives as a file.
    const fs::path vault = app_.state().vault_dir;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(vault)) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"good", "swapped"}));
    EXPECT_EQ(fs::symlink_status(vault / "good/notes.md").type(), fs::file_type::regular);
    EXPECT_EQ(testing::read_file(vault / "good/notes.md"), "inside notes");

    // A Vault copy whose SKILL.md was made a link afterwards is read under the same rule by every reader.
    fs::remove(vault / "swapped/SKILL.md");
    fs::create_symlink(home / ".aws/credentials", vault / "swapped/SKILL.md");
    const json listed = json::parse(*call("list_vault_skills", json::object()));
    ASSERT_EQ(listed.size(), 2u);
    const json& swapped_record = listed[0]["slug"] == "swapped" ? listed[0] : listed[1];
    const json& good_record = listed[0]["slug"] == "good" ? listed[0] : listed[1];
    EXPECT_EQ(swapped_record["skill_md_excerpt"], "");
    EXPECT_EQ(call("get_skill_detail", {{"skillId", swapped_record["id"]}}),
              framework::reply_error("IO error: Link leads outside the skill folder: " +
                                     path_to_text(vault / "swapped/SKILL.md")));
    auto detail = call("get_skill_detail", {{"skillId", good_record["id"]}});
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ(json::parse(*detail)["skill_md"], testing::skill_md("Good"));

    // The summary job asks about the good skill only.
    ASSERT_TRUE(call("start_pending_skill_summaries", json::object()));
    app_.app().wait_for_tasks();
    const auto asked = online_.peers().requests(kSummarize);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(json::parse(asked[0].body)["skill"]["id"], good_record["id"]);
    for (const auto& request : online_.peers().requests()) replies_.push_back(request.body);

    expect_nothing_leaked();
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file() || entry.is_symlink() || entry.path() == home / ".aws/credentials") continue;
        EXPECT_EQ(testing::read_file(entry.path()).find("TOPSECRET"), std::string::npos) << entry.path();
    }
    testing::expect_no_file_holds_key(home);
}

}  // namespace
}  // namespace dornavelt
