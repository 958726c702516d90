// JSON of record types: one member per column, keyed by the column name, in column order; times
// as RFC 3339 in +08:00 (the zero time as "0001-01-01T00:00:00Z"), an empty deletion time as
// null; columns declared json:- are left out. Pure functions; thread-safe.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/meta.hpp"

#include <boost/json/value.hpp>

#include <vector>

namespace plindor::orm {

boost::json::object RecordToJson(const TableMeta& meta, const void* record);
// Members absent from the object leave their fields as they are; a value of the wrong type is
// an error naming the key.
Result<void> RecordFromJson(const TableMeta& meta, const boost::json::object& object, void* record);

template <Record R>
boost::json::value ToJson(const R& record) {
  return RecordToJson(R::Meta(), &record);
}
template <Record R>
boost::json::value ToJson(const std::vector<R>& records) {
  boost::json::array out;
  out.reserve(records.size());
  for (const R& r : records) out.push_back(RecordToJson(R::Meta(), &r));
  return out;
}
template <Record R>
Result<R> FromJson(const boost::json::value& v) {
  if (!v.is_object()) return Fail("expected a JSON object");
  R record{};
  if (auto r = RecordFromJson(R::Meta(), v.get_object(), &record); !r) return std::unexpected(r.error());
  return record;
}

// "2006-01-02T15:04:05[.999999](Z|±hh:mm)" into a time.
Result<Time> ParseRfc3339(std::string_view text);

}  // namespace plindor::orm
