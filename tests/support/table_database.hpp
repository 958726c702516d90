// A fresh database of the local MariaDB holding only the tables a test names, created from their
// declarations, and a statement on it. One per test.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace testsupport {

class TableDatabase : public ::testing::Test {
 protected:
  // From SetUp; a failure there skips the test.
  void CreateTables(std::initializer_list<const plindor::orm::TableMeta*> tables);

  TempDatabase temp_{"tables"};
  plindor::orm::DB db;
};

}  // namespace testsupport
