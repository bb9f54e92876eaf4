#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over SQLite: a connection, prepared statements with numbered parameters and typed columns, and a
// transaction guard. Every failure is a Database error carrying SQLite's own text; nothing throws.
namespace dornavelt::services::database {

class Statement;
class StatementCache;

class Connection {
public:
    // Opens read-write, creating a missing file, with URI names and no mutex (the caller serialises access), in WAL
    // mode with synchronous=NORMAL.
    static Result<Connection> open(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs every statement of `sql` in order; stops at the first failure.
    Result<void> execute_batch(std::string_view sql);
    // A statement of `sql` prepared before and finished with is reset and handed out again, so the same few
    // statements are not compiled anew on every call.
    Result<Statement> prepare(std::string_view sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    sqlite3* handle() const { return db_; }

private:
    explicit Connection(sqlite3* db);
    void close();
    sqlite3* db_;
    std::shared_ptr<StatementCache> cache_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), cache_(std::move(other.cache_)), key_(other.key_) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 (?1, ?2, ...). Texts are copied.
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Result<void> bind(int index, std::nullptr_t);
    Result<void> bind(int index, const std::optional<std::string>& text);
    Result<void> bind(int index, const std::optional<int64_t>& value);

    // Binds the arguments to ?1, ?2, ... in order.
    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        Result<void> result;
        [[maybe_unused]] int index = 0;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // True when a row is available, false when the statement has finished.
    Result<bool> step();
    // Steps until the statement has finished, ignoring any rows.
    Result<void> run();

    // Columns are numbered from 0. A value of another storage class than asked for is a Database error; a text must
    // be valid UTF-8.
    Result<std::string> column_text(int index) const;
    Result<std::optional<std::string>> column_optional_text(int index) const;
    Result<int64_t> column_int64(int index) const;
    Result<std::optional<int64_t>> column_optional_int64(int index) const;
    // The bytes of a text as stored, not checked, until the statement steps again; none for NULL.
    Result<std::optional<std::string_view>> column_bytes(int index) const;

    // The error for a column value that was read but cannot be converted to what the caller needs; `cause` says why.
    DatabaseError conversion_failure(int index, const AppError& cause) const;

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    DatabaseError error() const;
    DatabaseError type_mismatch(int index) const;
    // Back to the cache when it came from there, else finalized.
    void release();
    sqlite3_stmt* stmt_;
    std::shared_ptr<StatementCache> cache_;  // null for a statement the cache does not keep
    const std::string* key_ = nullptr;       // its SQL text, owned by the cache
};

// Rolls back in its destructor unless commit() succeeded.
class Transaction {
public:
    enum class Behavior { Deferred, Immediate };

    static Result<Transaction> begin(Connection& connection, Behavior behavior = Behavior::Deferred);

    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;  // null once committed or moved from
};

// Runs `work() -> Result<T>` in one immediate transaction, committed only when it succeeds: what it writes lands
// together, and a failure part-way leaves none of it behind.
template <class Work>
auto with_transaction(Connection& connection, Work&& work) -> std::invoke_result_t<Work&> {
    auto transaction = Transaction::begin(connection, Transaction::Behavior::Immediate);
    if (!transaction) return fail(transaction.error());
    auto done = work();
    if (!done) return done;
    if (auto committed = transaction->commit(); !committed) return fail(committed.error());
    return done;
}

inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

// Prepares `sql` and binds `args` to ?1, ?2, ...
template <class... Args>
Result<Statement> bound_statement(Connection& connection, std::string_view sql, const Args&... args) {
    auto stmt = connection.prepare(sql);
    if (!stmt) return stmt;
    if (auto bound = stmt->bind_all(args...); !bound) return fail(bound.error());
    return stmt;
}

// As bound_statement, then runs it to the end (INSERT, UPDATE, DELETE).
template <class... Args>
Result<void> execute(Connection& connection, std::string_view sql, const Args&... args) {
    auto stmt = bound_statement(connection, sql, args...);
    if (!stmt) return fail(stmt.error());
    return stmt->run();
}

// As bound_statement, then steps once and maps the row with `map(const Statement&) -> Result<T>`; no row gives
// none.
template <class Map, class... Args>
auto query_optional(Connection& connection, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::optional<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
    auto stmt = bound_statement(connection, sql, args...);
    if (!stmt) return fail(stmt.error());
    auto has_row = stmt->step();
    if (!has_row) return fail(has_row.error());
    if (!*has_row) return std::nullopt;
    auto value = map(std::as_const(*stmt));
    if (!value) return fail(value.error());
    return std::move(*value);
}

// As bound_statement, then maps every row in order with `map(const Statement&) -> Result<T>`; the first
// failure ends it.
template <class Map, class... Args>
auto query_all(Connection& connection, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
    auto stmt = bound_statement(connection, sql, args...);
    if (!stmt) return fail(stmt.error());
    std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type> values;
    for (;;) {
        auto has_row = stmt->step();
        if (!has_row) return fail(has_row.error());
        if (!*has_row) return values;
        auto value = map(std::as_const(*stmt));
        if (!value) return fail(value.error());
        values.push_back(std::move(*value));
    }
}

// As query_optional, but a missing row is a Database error "Query returned no rows".
template <class Map, class... Args>
auto query_row(Connection& connection, std::string_view sql, Map&& map, const Args&... args)
    -> std::invoke_result_t<Map&, const Statement&> {
    auto row = query_optional(connection, sql, map, args...);
    if (!row) return fail(row.error());
    if (!*row) return fail(DatabaseError{101 /* SQLITE_DONE */, std::string(kNoRowsMessage)});
    return std::move(**row);
}

}  // namespace dornavelt::services::database
