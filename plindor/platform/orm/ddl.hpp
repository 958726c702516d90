// CREATE TABLE text of a record type's table, from its declaration: column types, NOT NULL,
// AUTO_INCREMENT, defaults, comments, the primary key and every index; InnoDB, utf8mb4.
// Pure function; thread-safe.
#pragma once

#include "plindor/platform/orm/meta.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace plindor::orm {

// For `table` (a shard or month table of the same layout) or, when empty, the declared name.
std::string CreateTableSql(const TableMeta& meta, std::string_view table = {});
// The DEFAULT clause's value of a column that declares one, as CREATE TABLE writes it.
std::string ColumnDefaultSql(const ColumnMeta& column);
// What a column keeps when its declared type replaces the database's: its character set,
// collation and comment as the database has them.
struct KeptColumn {
  std::string charset;
  std::string collation;
  std::string comment;
};
// "ALTER TABLE … MODIFY `c` <declared type> CHARACTER SET … COLLATE … [NOT NULL] [DEFAULT …]
// COMMENT …", followed by ", ALGORITHM=INPLACE, LOCK=NONE" when `online`.
std::string ModifyColumnSql(std::string_view table, const ColumnMeta& column, const KeptColumn& kept, bool online);
// One statement adding the given declared indexes to `table`, built online:
// "ALTER TABLE … ADD INDEX … (…), …, ALGORITHM=INPLACE, LOCK=NONE".
std::string AddIndexesSql(const TableMeta& meta, std::string_view table, const std::vector<const IndexMeta*>& indexes);

}  // namespace plindor::orm
