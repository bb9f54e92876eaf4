/*
 * Turns the program's error values into text: display for the user, debug with the kind's name and
 * payload, and source for the wrapped lower-layer error alone. The kind decides which payload is
 * read. The Io, Database and DirWalk constructors each fill their own optional, the other kinds
 * carry at most text_, and the switches dereference the optionals relying on that pairing.
 * Failures that are not handed to a caller are written out by report_failure.
 */
#include "error/app_error.hpp"

#include <cstdio>
#include <cstring>

namespace dornavelt {

IoError IoError::from_errno(int code) {
    char buf[256];
    // GNU strerror_r returns the message pointer, which may or may not be buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    // The text is copied into the string here, before buf goes out of scope.
    return IoError{code, msg};
}

IoError IoError::custom(std::string message) { return IoError{0, std::move(message)}; }

std::string IoError::display() const {
    // Code 0 marks a message-only error and gets no suffix; code 2 with "No such file or
    // directory" gives "No such file or directory (os error 2)".
    if (code == 0) return message;
    return message + " (os error " + std::to_string(code) + ")";
}

std::string WalkError::display() const {
    // A walk error without a path shows just its cause, as there is nothing to name.
    if (path.empty()) return cause.display();
    return "IO error for operation on " + path + ": " + cause.display();
}

std::string AppError::display() const {
    switch (kind_) {
        case Kind::MissingPath: return "Path does not exist: " + text_;
        case Kind::NotDirectory: return "Path is not a directory: " + text_;
        case Kind::NotSkill: return "No SKILL.md found in: " + text_;
        case Kind::SkillExists: return "Skill already exists in Vault: " + text_;
        case Kind::InvalidInput: return "Invalid input: " + text_;
        case Kind::MissingHomeDir: return "Could not determine home directory";
        case Kind::MissingDataDir: return "Could not determine application data directory";
        case Kind::Io: return "IO error: " + io_->display();
        case Kind::Database: return "Database error: " + db_->display();
        case Kind::DirWalk: return "Directory walk error: " + walk_->display();
        case Kind::Http: return "HTTP error: " + text_;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new Kind
    // without a text; this line is for a value outside the enumerators.
    return {};
}

AppError about(std::string_view subject, AppError error) {
    if (error.kind() != AppError::Kind::Io) return error;
    const IoError& io = *error.io_error();
    // The code is kept, so the errno suffix still comes last: subject "~/x" with code 13 and
    // "Permission denied" displays as "IO error: ~/x: Permission denied (os error 13)".
    return IoError{io.code, std::string(subject) + ": " + io.message};
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and above, don't
    // turn negative and fall under the control-character test; they pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string AppError::debug() const {
    switch (kind_) {
        case Kind::MissingPath: return "MissingPath(" + debug_quote(text_) + ")";
        case Kind::NotDirectory: return "NotDirectory(" + debug_quote(text_) + ")";
        case Kind::NotSkill: return "NotSkill(" + debug_quote(text_) + ")";
        case Kind::SkillExists: return "SkillExists(" + debug_quote(text_) + ")";
        case Kind::InvalidInput: return "InvalidInput(" + debug_quote(text_) + ")";
        case Kind::MissingHomeDir: return "MissingHomeDir";
        case Kind::MissingDataDir: return "MissingDataDir";
        case Kind::Io:
            // A message-only error did not come from the system, so it gets no errno.
            if (io_->code == 0) return "Io(Custom { message: " + debug_quote(io_->message) + " })";
            return "Io(Os { code: " + std::to_string(io_->code) + ", message: " + debug_quote(io_->message) + " })";
        case Kind::Database:
            return "Database(SqliteFailure { code: " + std::to_string(db_->code) +
                   ", message: " + debug_quote(db_->message) + " })";
        case Kind::DirWalk: return "DirWalk(" + debug_quote(walk_->display()) + ")";
        case Kind::Http: return "Http(" + debug_quote(text_) + ")";
    }
    return {};
}

std::optional<std::string> AppError::source() const {
    switch (kind_) {
        case Kind::Io: return io_->display();
        case Kind::Database: return db_->display();
        case Kind::DirWalk: return walk_->display();
        default: return std::nullopt;
    }
}

}  // namespace dornavelt

namespace dornavelt {

void report_failure(std::string_view what_was_left, std::string_view error) {
    // A string_view need not end in a zero byte, so each length is passed as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "Dornavelt %.*s: %.*s\n", static_cast<int>(what_was_left.size()), what_was_left.data(),
                 static_cast<int>(error.size()), error.data());
}

void report_failure(std::string_view what_was_left, const AppError& error) {
    report_failure(what_was_left, error.display());
}

}  // namespace dornavelt
