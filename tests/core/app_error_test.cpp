/*
 * Checks the texts an AppError offers against one table: display as a readable message, debug as
 * the variant name with its quoted content, and source as the text of the underlying error. Only
 * the IO, database and directory walk errors have a source here.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "error/app_error.hpp"

namespace dornavelt {
namespace {

TEST(AppError, DisplayDebugAndSourceOfEveryVariant) {
    struct Case {
        AppError error;
        std::string display;
        std::string debug;
        // Written as {} in the table when there is no underlying error, which means no value, not
        // an empty string.
        std::optional<std::string> source;
    };
    // Taken from the running system, as the wording for an errno value can differ between C
    // libraries.
    const std::string enoent = IoError::from_errno(ENOENT).message;
    const Case cases[] = {
        {AppError::missing_path("/no/such"), "Path does not exist: /no/such", R"(MissingPath("/no/such"))", {}},
        {AppError::not_directory("/a/file"), "Path is not a directory: /a/file", R"(NotDirectory("/a/file"))", {}},
        {AppError::not_skill("/dir"), "No SKILL.md found in: /dir", R"(NotSkill("/dir"))", {}},
        {AppError::skill_exists("pdf"), "Skill already exists in Vault: pdf", R"(SkillExists("pdf"))", {}},
        {AppError::invalid_input("Loadout not found: l1"), "Invalid input: Loadout not found: l1",
         R"(InvalidInput("Loadout not found: l1"))", {}},
        {AppError::invalid_input("say \"hi\"\\\n\t\x01"), "Invalid input: say \"hi\"\\\n\t\x01",
         R"(InvalidInput("say \"hi\"\\\n\t\u{1}"))", {}},
        {AppError::missing_home_dir(), "Could not determine home directory", "MissingHomeDir", {}},
        {AppError::missing_data_dir(), "Could not determine application data directory", "MissingDataDir", {}},
        {AppError::io(ENOENT), "IO error: " + enoent + " (os error 2)",
         "Io(Os { code: 2, message: \"" + enoent + "\" })", enoent + " (os error 2)"},
        {AppError::io("staging folder vanished"), "IO error: staging folder vanished",
         R"(Io(Custom { message: "staging folder vanished" }))", "staging folder vanished"},
        {DatabaseError{1, "no such table: skills"}, "Database error: no such table: skills",
         R"(Database(SqliteFailure { code: 1, message: "no such table: skills" }))", "no such table: skills"},
        {WalkError{"/src/x", IoError::from_errno(EACCES)},
         "Directory walk error: IO error for operation on /src/x: " + IoError::from_errno(EACCES).display(),
         "DirWalk(\"IO error for operation on /src/x: " + IoError::from_errno(EACCES).display() + "\")",
         "IO error for operation on /src/x: " + IoError::from_errno(EACCES).display()},
        {AppError::http("Analysis service signing key is not configured"),
         "HTTP error: Analysis service signing key is not configured",
         R"(Http("Analysis service signing key is not configured"))", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
        // The debug text is added to the failure message to tell which row failed.
        EXPECT_EQ(c.error.source(), c.source) << c.debug;
    }
}

}  // namespace
}  // namespace dornavelt
