// CREATE TABLE text of a record type's table, from its declaration: column types, NOT NULL,
// AUTO_INCREMENT, defaults, comments, the primary key and every index; InnoDB, utf8mb4.
// Pure function; thread-safe.
#pragma once

#include "plindor/platform/orm/meta.hpp"

#include <string>
#include <string_view>

namespace plindor::orm {

// For `table` (a shard or month table of the same layout) or, when empty, the declared name.
std::string CreateTableSql(const TableMeta& meta, std::string_view table = {});

}  // namespace plindor::orm
