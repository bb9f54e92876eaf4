/*
 * Checks the skill parser from its text helpers up to whole folders. The helpers run over tables
 * of input and expected output. The folder tests read the fixtures, whose place the build gives in
 * DORNAVELT_TEST_FIXTURES, or write small trees into a TempDir, then hand a folder to
 * parse_skill_dir and check the parsed fields or the returned error. Expected slugs of whole
 * folders come from slugify, which has its own table here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/parser/parser.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::parser {
namespace {

namespace fs = std::filesystem;
using dornavelt::testing::read_file;
using dornavelt::testing::TempDir;
using dornavelt::testing::write_file;

// Each folder under fixtures/skills holds a SKILL.md and the expected parse (all but the preview, which for these
// short files is the whole text as read).
TEST(ParseSkillDir, MatchesTheExpectedParseOfEachFixture) {
    const fs::path root = fs::path(DORNAVELT_TEST_FIXTURES) / "skills";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        ++seen;
        const auto parsed = parse_skill_dir(entry.path());
        ASSERT_TRUE(parsed.has_value()) << entry.path() << ": " << parsed.error().display();
        // The preview is checked against the file itself and then erased below, because
        // expected.json leaves it out and one extra key would make the objects unequal.
        EXPECT_EQ(parsed->preview, read_file(entry.path() / "SKILL.md")) << entry.path();
        nlohmann::json actual = to_value(*parsed);
        actual.erase("preview");
        const auto expected = nlohmann::json::parse(read_file(entry.path() / "expected.json"));
        EXPECT_EQ(actual, expected) << entry.path() << "\nactual:   " << actual.dump() << "\nexpected: "
                                    << expected.dump();
    }
    // With no folder to visit, the loop would check nothing and still pass, so the count has to be
    // above zero.
    EXPECT_GT(seen, 0u) << "no fixtures under " << root;
}

// White space, hyphens and underscores separate words, and a run of them becomes one hyphen, with
// none left at either end. Other characters vanish without separating: in "a - . - b" the dot goes
// and the runs around it merge, giving "a-b".
TEST(Slugify, LowerCasesFullyAndKeepsOnlyAsciiLettersAndDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"Code Review Assistant", "code-review-assistant"},
        {"PDF__Tools--Beta", "pdf-tools-beta"},
        {"Café Ops", "caf-ops"},
        {"İstanbul Guide", "istanbul-guide"},      // İ lower-cases to i and a combining dot
        {"\u212Aelvin Scale", "kelvin-scale"},     // the Kelvin sign lower-cases to k
        {"a\u00A0b", "a-b"},                       // no-break space is white space
        {"a\u3000b\tc\nd", "a-b-c-d"},
        {"a\u200Bb", "ab"},                        // zero-width space is not
        {"a.b", "ab"},
        {"a - . - b", "a-b"},
        {"  A  B  ", "a-b"},
        {"数据分析", "untitled-skill"},
        {"数据 分析 2", "2"},
        {"---", "untitled-skill"},
        {"", "untitled-skill"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(slugify(name), slug) << name;
    EXPECT_EQ(slugify_core("数据分析"), "");
    EXPECT_EQ(slugify_core("_-_"), "");
    EXPECT_EQ(slugify_core("My Skill"), "my-skill");
}

TEST(CleanText, QuotesAndListMarkersComeOffOnlyAtTheEnds) {
    const std::pair<std::string, std::string> scalars[] = {
        {"  \"'Quoted twice'\"  ", "Quoted twice"},
        {"\"\"\"", ""},
        {"'\"x\"'", "\"x\""},  // apostrophes go after double quotes, so these stay
        {"\"it's\"", "it's"},
        {"a \"b\" c", "a \"b\" c"},
    };
    for (const auto& [in, out] : scalars) EXPECT_EQ(clean_scalar(in), out) << in;
    // The marker is the run of hyphens, asterisks, digits and dots at the start, so "-*1.2. x"
    // loses it whole and "1.5 kg" loses its number. A space ends the run: in "- * item" the later
    // asterisk stays.
    const std::pair<std::string, std::string> list_lines[] = {
        {"- item", "item"},     {"3. item", "item"},   {"**item", "item"},  {"- * item", "* item"},
        {"-*1.2. x", "x"},      {"  - 'quoted' ", "quoted"}, {"1.5 kg", "kg"}, {"   ", ""},
    };
    for (const auto& [in, out] : list_lines) EXPECT_EQ(clean_list_line(in), out) << in;
    std::vector<std::string> list;
    for (const char* text : {"a", "b", "a", "A", "b"}) push_unique(list, text);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "A"}));
}

TEST(ExtractSections, KeepsBodyLinesAsTheyAreUntilTheNextHeading) {
    // A heading counts when its title contains the wanted word in any case, and "#NoSpace USAGE"
    // shows that no space is needed after the sign. Body lines lose their carriage return and are
    // joined by line breaks, so the line "  indented kept" and the blank one after it give "
    // indented kept\n". "## Other" ends the second section, which drops y, and the last heading
    // has an empty body.
    const auto sections =
        extract_sections("intro\n## Usage\r\n  indented kept\r\n\n#NoSpace USAGE\nx\n## Other\ny\n### usage", {"usage"});
    EXPECT_EQ(sections, (std::vector<std::string>{"  indented kept\n", "x", ""}));
    EXPECT_TRUE(extract_sections("no headings\n", {"usage"}).empty());
}

// A command is a piece between runs of White_Space (any of Unicode's, not only ASCII's) that, quotes and brackets
// taken off both ends, starts with '/' and a letter; it is the run of command characters it starts with.
TEST(SlashCommands, ArePiecesBetweenWhiteSpaceThatStartWithASlashAndALetter) {
    // A repeat is listed once, at its first place, as /start shows. In "a/b x(/c" the slash stands
    // inside a piece, and "/1d", "//e" and "/" have no letter after the first slash, so none of
    // them counts.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"/start then /stop, and /start again", {"/start", "/stop"}},
        {"Run (`/review`) or \"/plan:fast\".", {"/review", "/plan:fast"}},
        {"a/b x(/c /1d //e /", {}},
        {"/a/b/c. /x_y-z!w", {"/a/b/c", "/x_y-z"}},
        {"\u00A0/nbsp\u3000/ideo\u2003[(/em)]\u0085/nel\u2028/ls", {"/nbsp", "/ideo", "/em", "/nel", "/ls"}},
        {"\u00E9/accent \u200B/zero-width", {}},
        // Bytes that are no UTF-8 are not White_Space, nor is a sequence cut short before the slash.
        {"\xE2\x80/cut \xFF/bad \xE2\x80\xA8/after-ls", {"/after-ls"}},
        {"/end\u2003", {"/end"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_slash_commands(text), expected) << text;
}

TEST(ParseSkillDir, ReportsTheFourErrors) {
    TempDir tmp;
    write_file(tmp / "file.txt", "x");
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "md-is-folder" / "SKILL.md");
    fs::create_directories(tmp / "dangling");
    fs::create_symlink(tmp / "missing-target", tmp / "dangling" / "SKILL.md");
    write_file(tmp / "latin1" / "SKILL.md", "caf\xe9\n");
    fs::create_directories(tmp / "pipe");
    ASSERT_EQ(::mkfifo((tmp / "pipe" / "SKILL.md").c_str(), 0600), 0);
    fs::create_directories(tmp / "device");
    fs::create_symlink("/dev/zero", tmp / "device" / "SKILL.md");

    // Both outcomes become text, so a folder that parses against expectation shows as "parsed" and
    // error() is not called on a value.
    const auto display = [](const fs::path& dir) {
        const auto parsed = parse_skill_dir(dir);
        return parsed ? std::string("parsed") : parsed.error().display();
    };
    EXPECT_EQ(display(tmp / "nope"), "Path does not exist: " + path_to_text(tmp / "nope"));
    EXPECT_EQ(display(tmp / "file.txt"), "Path is not a directory: " + path_to_text(tmp / "file.txt"));
    EXPECT_EQ(display(tmp / "empty"), "No SKILL.md found in: " + path_to_text(tmp / "empty"));
    EXPECT_EQ(display(tmp / "dangling"), "No SKILL.md found in: " + path_to_text(tmp / "dangling"));
    // A folder, a pipe with no writer (would block) and a device (would never end) are not read.
    for (const char* name : {"md-is-folder", "latin1", "pipe", "device"}) {
        const auto parsed = parse_skill_dir(tmp / name);
        ASSERT_FALSE(parsed.has_value()) << name;
        EXPECT_EQ(parsed.error().kind(), AppError::Kind::Io) << name << ": " << parsed.error().display();
    }
}

TEST(ParseSkillDir, NamesFromTheFolderAndFollowsLinks) {
    TempDir tmp;
    // The case that ends in ".." leads back to this folder, so it needs a SKILL.md here to get as
    // far as choosing a name.
    write_file(tmp / "SKILL.md", "no front matter\n");
    write_file(tmp / "Data Tools" / "SKILL.md", "body\n");
    write_file(tmp / "\xff\xfe-skill" / "SKILL.md", "body\n");
    write_file(tmp / "linked-md" / "docs" / "real.md", "---\nname: Linked\n---\n");
    fs::create_symlink("docs/real.md", tmp / "linked-md" / "SKILL.md");
    fs::create_directory_symlink(tmp / "Data Tools", tmp / "folder-link");

    // A trailing slash or "/." still gives the last real name, while ".." and bytes that are not
    // UTF-8 give the fallback. Front matter wins over the folder's name, and a linked folder goes
    // by the link's name.
    const std::pair<fs::path, std::string> cases[] = {
        {tmp / "Data Tools", "Data Tools"},
        {tmp.path().string() + "/Data Tools/", "Data Tools"},
        {tmp.path().string() + "/Data Tools/.", "Data Tools"},
        {tmp / "Data Tools" / "..", "untitled-skill"},
        {tmp / "\xff\xfe-skill", "untitled-skill"},
        {tmp / "linked-md", "Linked"},
        {tmp / "folder-link", "folder-link"},
    };
    for (const auto& [dir, name] : cases) {
        const auto parsed = parse_skill_dir(dir);
        ASSERT_TRUE(parsed.has_value()) << dir << ": " << parsed.error().display();
        EXPECT_EQ(parsed->name, name) << dir;
        EXPECT_EQ(parsed->slug, slugify(name)) << dir;
    }
}

TEST(ParseSkillDir, PreviewHolds2200CharactersAndMarksACut) {
    TempDir tmp;
    std::string exact;
    // Each "é" takes two bytes, so 2200 characters make 3300 bytes here and a limit counted in
    // bytes would cut the exact text too. The carriage returns must come through unchanged.
    for (size_t i = 0; i < kPreviewChars; ++i) exact += i % 2 ? "é" : "\r";
    write_file(tmp / "exact" / "SKILL.md", exact);
    write_file(tmp / "longer" / "SKILL.md", exact + "xyz");
    const auto whole = parse_skill_dir(tmp / "exact");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->preview, exact);
    const auto cut = parse_skill_dir(tmp / "longer");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->preview, exact + "\n...");
}

}  // namespace
}  // namespace dornavelt::services::parser
