/*
 * Wraps SQLite's C interface in owning objects that report failures as Result values. A Connection
 * prepares Statements and keeps finished ones in a StatementCache, which it shares with the
 * statements taken from it: a released Statement hands itself back, and the shared ownership lets
 * it outlive the connection. Values go in through bind, rows come from step, and the column
 * readers refuse a value of another storage class where SQLite would convert it. A Transaction
 * rolls back in its destructor unless commit succeeded. No code here takes a lock, so callers must
 * keep a connection to one thread at a time.
 */
#include "services/database/sqlite.hpp"

#include <sqlite3.h>

#include <unordered_map>

#include "util/utf8.hpp"

namespace dornavelt::services::database {

namespace {

// How long a statement waits for another program's lock (a second copy, a sqlite3 shell, a backup) before it fails.
constexpr int kBusyTimeoutMs = 5000;

// With a handle, the message is that of its latest call, so this must run before another SQLite
// call on it. Without one, only the code's general text is available.
DatabaseError error_of(sqlite3* db, int code) {
    if (db == nullptr) return DatabaseError{code, sqlite3_errstr(code)};
    return DatabaseError{code, sqlite3_errmsg(db)};
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// Only white space and semicolons may follow the one statement of a prepare call.
bool is_empty_tail(const char* tail, const char* end) {
    // "SELECT 1;" followed by a newline passes; "SELECT 1; -- note" does not, because a trailing
    // comment counts as more text.
    for (; tail < end; ++tail) {
        const char c = *tail;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
    }
    return true;
}

}  // namespace

// Statements by their SQL text: at most one idle statement per text, and a text's statement handed out to one user at
// a time (a second user of the same text at once gets a statement of its own).
class StatementCache {
public:
    // Past this many texts, statements are no longer kept.
    static constexpr size_t kMaxTexts = 256;

    struct Taken {
        sqlite3_stmt* stmt = nullptr;       // an idle statement ready to use, or null to prepare one
        const std::string* key = nullptr;   // where to give it back, or null when it is not to be kept
    };

    Taken take(std::string_view sql) {
        if (closed_) return {};
        auto found = slots_.find(sql);
        if (found == slots_.end()) {
            // The limit stops new texts only; those that already have a slot go on being reused.
            // Slots are not evicted.
            if (slots_.size() >= kMaxTexts) return {};
            found = slots_.emplace(std::string(sql), Slot{}).first;
        }
        Slot& slot = found->second;
        // The text's statement is in use, for example by an outer loop over the same query.
        // Returning no key makes the caller prepare one that is finalized after use.
        if (slot.out) return {};
        slot.out = true;
        // The key points into the map. That stays valid because slots are not erased and an
        // unordered_map keeps its elements in place when it rehashes.
        return {std::exchange(slot.idle, nullptr), &found->first};
    }

    // A statement taken under `key` is finished with; kept for the next user unless the connection has closed.
    void give_back(const std::string& key, sqlite3_stmt* stmt) {
        auto found = slots_.find(std::string_view(key));
        if (closed_ || found == slots_.end() || stmt == nullptr) {
            sqlite3_finalize(stmt);
            return;
        }
        // Reset ends the execution and with it the statement's hold on a read transaction; an idle
        // statement left in mid-row would keep that open.
        sqlite3_reset(stmt);
        // A reset keeps the bound values, so without this the next user could run with a parameter
        // left from the last one.
        sqlite3_clear_bindings(stmt);
        found->second.idle = stmt;
        found->second.out = false;
    }

    // Forgets a taken slot whose statement could not be prepared.
    void abandon(const std::string& key) {
        if (auto found = slots_.find(std::string_view(key)); found != slots_.end()) found->second.out = false;
    }

    // Finalizes the idle statements; those still in use are finalized when they are given back.
    void close() {
        // From here on take hands out nothing and give_back finalizes, so no statement settles in
        // a cache whose connection is gone.
        closed_ = true;
        for (auto& [sql, slot] : slots_) sqlite3_finalize(std::exchange(slot.idle, nullptr));
    }

private:
    struct Slot {
        sqlite3_stmt* idle = nullptr;
        bool out = false;
    };
    // is_transparent, together with std::equal_to<>, lets find take a string_view without building
    // a std::string for each lookup.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Slot, Hash, std::equal_to<>> slots_;
    bool closed_ = false;
};

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

// Leaves db_ unchanged, so a caller must overwrite it at once or be the destructor; a second call
// would close the same handle twice.
void Connection::close() {
    if (cache_) cache_->close();
    // The v2 form accepts statements still in use: SQLite frees the connection once the last of
    // them is finalized.
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection, so callers must serialize its use,
    // as lock_connection does. With URI, a path that begins with "file:" is read as a URI.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    Connection connection(db);  // closes the handle on every path out
    if (rc != SQLITE_OK) return fail(error_of(db, rc));
    // Errors then carry the specific code, such as a unique or foreign-key violation, not just the
    // general constraint code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL lets readers go on beside a writer. With NORMAL, a power loss may undo the latest
    // commits but leaves the database consistent.
    if (auto pragmas = connection.execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"); !pragmas)
        return fail(pragmas.error());
    return connection;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() { close(); }

Result<void> Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    // Runs the statements in order and stops at the first failure. Those before it stay in effect
    // unless the caller has a transaction open.
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    DatabaseError error{rc, message != nullptr ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return fail(std::move(error));
}

// Takes an idle statement for this exact text if there is one and compiles a new one otherwise.
// Texts that differ only in spacing count as different.
Result<Statement> Connection::prepare(std::string_view sql) {
    const StatementCache::Taken taken = cache_ ? cache_->take(sql) : StatementCache::Taken{};
    if (taken.stmt != nullptr) {
        Statement statement(taken.stmt);
        statement.cache_ = cache_;
        statement.key_ = taken.key;
        return statement;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is passed, so the text needs no terminating zero. A statement from prepare_v2
    // recompiles itself after a schema change, which is what allows keeping it across migrations.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    // Owned from here on, so the failing returns below finalize it; it has no cache yet and cannot
    // be given back by mistake.
    Statement statement(stmt);
    if (rc != SQLITE_OK || stmt == nullptr || !is_empty_tail(tail, sql.data() + sql.size())) {
        // Frees the slot that take marked as out. Otherwise this text would count as in use for
        // good and no longer be cached.
        if (taken.key != nullptr) cache_->abandon(*taken.key);
    } else if (taken.key != nullptr) {
        statement.cache_ = cache_;
        statement.key_ = taken.key;
    }
    if (rc != SQLITE_OK) return fail(error_of(db_, rc));
    // SQLite reports success without a statement when the text is empty or holds only a comment.
    if (stmt == nullptr) return fail(DatabaseError{SQLITE_MISUSE, "No SQL statement provided"});
    if (!is_empty_tail(tail, sql.data() + sql.size()))
        return fail(DatabaseError{SQLITE_MISUSE, "Multiple statements provided"});
    return statement;
}

// Counts the rows changed directly by the last INSERT, UPDATE or DELETE. Rows removed by foreign
// keys are not included: deleting one skill with ten memberships gives 1.
int64_t Connection::changes() const { return sqlite3_changes64(db_); }


Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::move(other.cache_);
        // The moved-from statement keeps its key, which does no harm: its cache_ is null now, so
        // its release only finalizes a null pointer.
        key_ = other.key_;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (cache_ && key_ != nullptr) {
        // The key lives inside the cache, so it must be used before cache_ is reset below; this
        // may be the last owner when the connection is gone.
        cache_->give_back(*key_, std::exchange(stmt_, nullptr));
    } else {
        sqlite3_finalize(std::exchange(stmt_, nullptr));
    }
    cache_.reset();
    key_ = nullptr;
}

DatabaseError Statement::error() const {
    sqlite3* db = sqlite3_db_handle(stmt_);
    return error_of(db, sqlite3_extended_errcode(db));
}

DatabaseError Statement::type_mismatch(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return DatabaseError{SQLITE_MISMATCH, std::string("Invalid column type ") +
                                              storage_class_name(sqlite3_column_type(stmt_, index)) +
                                              " at index: " + std::to_string(index) +
                                              ", name: " + (name != nullptr ? name : "")};
}

DatabaseError Statement::conversion_failure(int index, const AppError& cause) const {
    return DatabaseError{SQLITE_MISMATCH, std::string("Conversion error from type ") +
                                              storage_class_name(sqlite3_column_type(stmt_, index)) +
                                              " at index: " + std::to_string(index) + ", " + cause.display()};
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the
    // statement runs. Parameters count from 1, columns from 0.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return fail(error());
    return {};
}

Result<void> Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(error());
    return {};
}

Result<void> Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(error());
    return {};
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, std::string_view(*text));
    return bind(index, nullptr);
}

Result<void> Statement::bind(int index, const std::optional<int64_t>& value) {
    if (value) return bind(index, *value);
    return bind(index, nullptr);
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error());
}

// Steps until the statement is done and drops any rows, since one step may not finish a statement
// that returns some.
Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return fail(row.error());
        if (!*row) return {};
    }
}

Result<std::string> Statement::column_text(int index) const {
    // The type has to be checked before sqlite3_column_text, which would turn a number into text
    // and hide the mismatch.
    if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return fail(type_mismatch(index));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    std::string_view text(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
    // SQLite stores text without checking its encoding, so another program may have left invalid
    // bytes.
    if (!utf8::is_valid(text))
        return fail(DatabaseError{SQLITE_MISMATCH, "Invalid UTF-8 text at index: " + std::to_string(index)});
    return std::string(text);
}

// Returns a view of SQLite's own memory, valid only until the statement steps, resets or is
// released. Unlike column_text it does not check the encoding; NULL gives an empty optional,
// distinct from empty text.
Result<std::optional<std::string_view>> Statement::column_bytes(int index) const {
    const int type = sqlite3_column_type(stmt_, index);
    if (type == SQLITE_NULL) return std::optional<std::string_view>();
    if (type != SQLITE_TEXT) return fail(type_mismatch(index));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    return std::optional<std::string_view>(std::in_place, bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
    auto text = column_text(index);
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

Result<int64_t> Statement::column_int64(int index) const {
    // Strict as well: the text "5" is refused, where SQLite would quietly convert it to 5.
    if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return fail(type_mismatch(index));
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<int64_t>> Statement::column_optional_int64(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<int64_t>();
    auto value = column_int64(index);
    if (!value) return fail(value.error());
    return std::optional<int64_t>(*value);
}

Result<Transaction> Transaction::begin(Connection& connection, Behavior behavior) {
    // Plain BEGIN takes no lock until the first statement needs one; IMMEDIATE takes the write
    // lock now, so contention shows here and not halfway through the work.
    auto begun = connection.execute_batch(behavior == Behavior::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!begun) return fail(begun.error());
    // Holds a pointer to the connection, which must stay in place and outlive the transaction.
    return Transaction(connection);
}

Result<void> Transaction::commit() {
    if (connection_ == nullptr) return fail(DatabaseError{SQLITE_MISUSE, "Transaction is no longer open"});
    auto committed = connection_->execute_batch("COMMIT");
    if (!committed) return committed;  // still open: the destructor rolls back
    // Marks the transaction as finished: the destructor then does nothing, and a second commit
    // fails with the error above.
    connection_ = nullptr;
    return {};
}

Transaction::~Transaction() {
    // A failed statement may already have ended the transaction (SQLite rolls back on some errors by itself).
    if (connection_ == nullptr || sqlite3_get_autocommit(connection_->handle()) != 0) return;
    if (auto rolled_back = connection_->execute_batch("ROLLBACK"); !rolled_back) {
        // A destructor cannot return a failure, so this one is reported instead.
        report_failure("left a transaction open that it could not roll back", rolled_back.error());
    }
}

}  // namespace dornavelt::services::database
