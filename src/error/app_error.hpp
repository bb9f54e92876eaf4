#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dornavelt {

// A failed file-system operation. `code` is the errno value, or 0 for a failure described only by its message.
struct IoError {
    int code = 0;
    std::string message;

    static IoError from_errno(int code);
    static IoError custom(std::string message);
    std::string display() const;
};

// A failed SQLite call, carrying the library's own text.
struct DatabaseError {
    int code = 0;
    std::string message;
    std::string display() const { return message; }
};

// An entry that a recursive walk could not read.
struct WalkError {
    std::string path;
    IoError cause;
    std::string display() const;
};

class AppError {
public:
    enum class Kind {
        MissingPath,
        NotDirectory,
        NotSkill,
        SkillExists,
        InvalidInput,
        MissingHomeDir,
        MissingDataDir,
        Io,
        Database,
        DirWalk,
        Http,
    };

    static AppError missing_path(std::string path) { return {Kind::MissingPath, std::move(path)}; }
    static AppError not_directory(std::string path) { return {Kind::NotDirectory, std::move(path)}; }
    static AppError not_skill(std::string text) { return {Kind::NotSkill, std::move(text)}; }
    static AppError skill_exists(std::string slug) { return {Kind::SkillExists, std::move(slug)}; }
    static AppError invalid_input(std::string message) { return {Kind::InvalidInput, std::move(message)}; }
    static AppError missing_home_dir() { return {Kind::MissingHomeDir, {}}; }
    static AppError missing_data_dir() { return {Kind::MissingDataDir, {}}; }
    static AppError http(std::string message) { return {Kind::Http, std::move(message)}; }
    // The lower layers' errors convert implicitly, as they pass upward unchanged.
    AppError(IoError e) : kind_(Kind::Io), io_(std::move(e)) {}
    AppError(DatabaseError e) : kind_(Kind::Database), db_(std::move(e)) {}
    AppError(WalkError e) : kind_(Kind::DirWalk), walk_(std::move(e)) {}
    static AppError io(int errno_code) { return IoError::from_errno(errno_code); }
    static AppError io(std::string message) { return IoError::custom(std::move(message)); }

    Kind kind() const { return kind_; }
    // The text payload of the text variants; empty for the others.
    const std::string& text() const { return text_; }
    const std::optional<IoError>& io_error() const { return io_; }
    const std::optional<WalkError>& walk_error() const { return walk_; }

    // The text the user sees.
    std::string display() const;
    // Variant name and payload, for start-up failure reports.
    std::string debug() const;
    // The wrapped lower-layer error's text for Io, Database and DirWalk; none otherwise.
    std::optional<std::string> source() const;

private:
    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::optional<IoError> io_;
    std::optional<DatabaseError> db_;
    std::optional<WalkError> walk_;
};

// A failure may not pass unseen: every Result is handled, or said with report_failure.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
public:
    using std::expected<T, AppError>::expected;
    using std::expected<T, AppError>::operator=;
    Result(std::expected<T, AppError> other) : std::expected<T, AppError>(std::move(other)) {}
};

// Shorthand for returning a failure from a function whose result is a Result<T>.
inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The error with `subject` (a file or folder, as the user is shown it) named before its reason:
// "IO error: ~/x/SKILL.md: stream did not contain valid UTF-8". Only the file-system error takes it; the other kinds
// name their path already or are about none.
AppError about(std::string_view subject, AppError error);

// Writes to standard error that a step whose failure changes nothing for the caller failed, and what that left:
// "Dornavelt <what_was_left>: <error>".
void report_failure(std::string_view what_was_left, std::string_view error);
void report_failure(std::string_view what_was_left, const AppError& error);

// The debug form of a text: double quotes, with backslash escapes.
std::string debug_quote(std::string_view text);

}  // namespace dornavelt
