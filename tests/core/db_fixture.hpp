/*
 * Hands a test an open connection to a migrated database and keeps the folder around it for as
 * long as the object lives.
 */
#pragma once

// A migrated database file in a fresh temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>

#include "fs_fixture.hpp"
#include "services/database/schema.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::testing {

class TestDatabase {
public:
    TestDatabase() : connection_(open(dir_ / "dornavelt.db")) {}

    services::database::Connection& connection() { return connection_; }
    const TempDir& dir() const { return dir_; }

    // Runs SQL that a test needs to succeed (fixtures, hostile rows).
    void exec(std::string_view sql) {
        auto done = connection_.execute_batch(sql);
        ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
    }

    // Gives -1 when the query fails, a number no COUNT returns, so the caller's comparison fails
    // too.
    int64_t count(std::string_view sql) {
        auto n = services::database::query_row(connection_, sql, [](const auto& s) { return s.column_int64(0); });
        EXPECT_TRUE(n) << n.error().display();
        return n.value_or(-1);
    }

private:
    // Static because it runs while connection_ is still being built.
    static services::database::Connection open(const std::filesystem::path& file) {
        auto db = services::database::Connection::open(file);
        if (!db || !services::database::initialize_database(*db)) {
            ADD_FAILURE() << "cannot open a migrated test database";
            std::abort();
        }
        return std::move(*db);
    }

    // Must stay before connection_: it is built first, since the constructor reads it, and
    // destroyed last, after the connection is closed.
    TempDir dir_;
    services::database::Connection connection_;
};

}  // namespace dornavelt::testing
