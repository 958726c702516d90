/*
 * Writes and reads single cache rows by key through the typed query layer; an expired row is
 * hidden when read, not deleted.
 */
#include "plindor/schema/cache_table.hpp"

#include "plindor/schema/model/cache.hpp"
#include "plindor/schema/query/query.hpp"

namespace plindor::schema {

Result<void> StoreCacheRow(const orm::DB& db, const std::string& key, const std::string& value_json, std::int64_t expi_at) {
  model::Cache row;
  row.Key = key;
  row.Value = value_json;
  // Folds negative expiries into 0, the value LoadCacheRow never treats as expired.
  row.ExpiAt = expi_at > 0 ? expi_at : 0;
  auto q = query::Use(db);
  return q.Cache().Clauses(orm::OnConflict{{"key"}, {"value", "expi_at", "created_at"}}).Create(row);
}

Result<std::optional<std::string>> LoadCacheRow(const orm::DB& db, const std::string& key, std::int64_t now) {
  auto q = query::Use(db);
  auto t = q.Cache();
  auto row = t.Where(t.Key.Eq(key)).First();
  if (!row) {
    if (orm::IsRecordNotFound(row.error())) return std::nullopt;
    return std::unexpected(row.error());
  }
  // With now = 100, an expiry of 99 counts as absent.
  if (row->ExpiAt > 0 && row->ExpiAt < now) return std::nullopt;
  return std::move(row->Value);
}

}  // namespace plindor::schema
