#include <sqlcipher/sqlite3.h>

#include <string>

#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::VaultTest;

int prepared_statements(Database& db) {
    int count = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db.handle(), nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(db.handle(), stmt)) {
        ++count;
    }
    return count;
}

// What `sql` yields for one bound value, through the connection's statement cache.
std::string cached_echo(Database& db, const std::string& sql, std::string_view value) {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) return "error: " + stmt.error().text();
    stmt->bind(1, value);
    auto row = stmt->step();
    if (!row || !*row) return "no row";
    return stmt->text(0);
}

class StatementCacheTest : public VaultTest {
protected:
    void SetUp() override { open_vault(); }
};

TEST_F(StatementCacheTest, ReusesOneStatementPerTextAndForgetsItsBindings) {
    Database& db = raw();
    const int before = prepared_statements(db);
    for (const char* value : {"first", "second", "third"}) EXPECT_EQ(cached_echo(db, "SELECT ?1", value), value);
    EXPECT_EQ(prepared_statements(db), before + 1);

    // A statement given back holds no value bound to it before.
    auto unbound = db.prepare_cached("SELECT ?1");
    ASSERT_TRUE(unbound);
    ASSERT_TRUE(*unbound->step());
    EXPECT_TRUE(unbound->is_null(0));
}

TEST_F(StatementCacheTest, ATextStillOutIsPreparedAgainBesideIt) {
    Database& db = raw();
    auto outer = db.prepare_cached("SELECT ?1");
    ASSERT_TRUE(outer);
    outer->bind(1, std::string_view("outer"));
    EXPECT_EQ(cached_echo(db, "SELECT ?1", "inner"), "inner");
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(outer->text(0), "outer");
}

TEST_F(StatementCacheTest, KeepsOnlyTheMostRecentlyUsedTexts) {
    Database& db = raw();
    const int before = prepared_statements(db);
    for (int i = 0; i < 200; ++i) {
        const std::string sql = "SELECT ?1 || '" + std::to_string(i) + "'";
        EXPECT_EQ(cached_echo(db, sql, "n"), "n" + std::to_string(i));
    }
    EXPECT_LE(prepared_statements(db), before + 64);
    EXPECT_GT(prepared_statements(db), before + 1);
}

}  // namespace
}  // namespace vantorel::store
