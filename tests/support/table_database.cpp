/*
 * Opens the fixture's temporary database, stores the connection in db and creates the listed
 * tables in order; a failed assertion returns at once, leaving later tables uncreated.
 */
#include "tests/support/table_database.hpp"

#include "plindor/platform/orm/ddl.hpp"

namespace testsupport {

void TableDatabase::CreateTables(std::initializer_list<const plindor::orm::TableMeta*> tables) {
  auto h = plindor::orm::Open(temp_.dsn());
  ASSERT_TRUE(h) << h.error().message;
  db = plindor::orm::DB(*h);
  for (const plindor::orm::TableMeta* table : tables) {
    auto created = db.Exec(plindor::orm::CreateTableSql(*table));
    ASSERT_TRUE(created) << created.error().message;
  }
}

}  // namespace testsupport
