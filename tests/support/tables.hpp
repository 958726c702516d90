// A connection to a test database that has the tables of the given record types, created from
// their declarations. For one test's use.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/orm.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace testsupport {

template <class... R>
plindor::orm::DB OpenWithTables(const TempDatabase& db, const plindor::orm::PoolOptions& options = {}) {
  auto h = plindor::orm::Open(db.dsn(), options);
  EXPECT_TRUE(h) << h.error().message;
  if (!h) return {};
  plindor::orm::DB conn(*h);
  for (const std::string& ddl : {plindor::orm::CreateTableSql(R::Meta())...}) EXPECT_TRUE(conn.Exec(ddl)) << ddl;
  return conn;
}

}  // namespace testsupport
