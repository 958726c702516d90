// The back end's requests to the game's log indexes in Elasticsearch: search, count, the latest
// document by a field, terms rankings by count or by a summed field. Each helper adds what its
// operation needs to the caller's query, sends one request through the shared client and decodes
// the reply. No state; any request task may call them, each with a query object of its own
// (the helpers write into it). Without a configured client a helper aborts the request.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/sys_time.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::eapi {

using M = boost::json::object;

// What a helper throws when the back end has no Elasticsearch client; the recover middleware
// answers it with code 41001 and its text.
struct NotInitialized : std::runtime_error {
  NotInitialized() : std::runtime_error("elastic没有初始化") {}
};

// One document's "_source".
class Var {
 public:
  Var() = default;
  explicit Var(boost::json::value v) : value_(std::move(v)) {}
  const boost::json::value& value() const { return value_; }

  // Into a record by its JSON keys: document keys the record lacks are dropped, record fields the
  // document lacks keep their value, a value of the wrong JSON type is an error.
  template <orm::Record R>
  Result<void> Scan(R& target) const {
    if (value_.is_null()) return {};
    if (!value_.is_object()) return Fail("eapi: cannot decode a document that is not an object");
    return orm::RecordFromJson(R::Meta(), value_.get_object(), &target);
  }

 private:
  boost::json::value value_;
};

// What a request reads: one index, a "*" pattern or a comma-joined list of them. With
// `ignore_unavailable` a named index that does not exist adds nothing instead of failing the
// request (an index family where a month may have no documents, and so no index).
struct Indexes {
  Indexes(std::string_view names) : names(names) {}
  Indexes(const std::string& names) : names(names) {}
  Indexes(const char* names) : names(names) {}
  std::string names;
  bool ignore_unavailable = false;
};

struct TopBucket {
  std::int64_t Key = 0;
  std::int64_t DocCount = 0;
};

struct TopSumScoreBucket {
  std::int64_t Key = 0;
  std::int64_t DocCount = 0;
  double SumScore = 0;  // "sum_score"."value"
};

// POST <index>/_search with the query as given: every hit's "_source", in the reply's order.
Result<std::vector<Var>> Search(const Indexes& index, M& query);
// POST <index>/_count with the query as given (a body of "query" alone).
Result<std::int64_t> Count(const Indexes& index, M& query);
// The document with the highest `field`: sets "sort" {field: "desc"} and "size" 1. Nothing when
// no document matches. A null query stands for an empty one.
Result<std::optional<Var>> Last(const Indexes& index, M* query, std::string_view field);
// The same, stored into `target`; no match leaves it as it was.
template <orm::Record R>
Result<void> LastSan(const Indexes& index, M& query, std::string_view field, R& target) {
  auto last = Last(index, &query, field);
  if (!last) return std::unexpected(last.error());
  if (!*last) return {};
  return (*last)->Scan(target);
}
// Terms buckets of `field` by document count: sets "_source" false and "aggs".
Result<std::vector<TopBucket>> TopList(const Indexes& index, M* query, std::string_view field, std::int64_t size);
// Terms buckets of `field` ordered by the sum of `sum_field`, highest first: sets "size" 0 and
// "aggs" with the "sum_score" sub-aggregation.
Result<std::vector<TopSumScoreBucket>> TopSumScore(const Indexes& index, M* query, std::string_view field,
                                                   std::string_view sum_field, std::int64_t size);

// A reply body as JSON.
Result<boost::json::value> Unmarshal(std::string_view body);

// Index names: ELASTIC_TOPIC (read at each call, empty when unset) followed by the base name,
// and for a monthly index "_" and the year and month of `now` in the process zone.
std::string IndexName(std::string_view base);
std::string MonthlyIndexName(std::string_view base, SysTime now);
// The monthly index names of every month from `from` to `to` (both included), oldest first.
std::vector<std::string> MonthlyIndexNames(std::string_view base, SysTime from, SysTime to);
// The monthly indexes of every month from `from` to `to` (a reversed pair: the month of `from`),
// a month without an index adding nothing. A range of more than two years names its whole
// centuries, decades and years by a pattern ("<base>_2024*") so the request line stays short.
Indexes MonthlyIndexes(std::string_view base, SysTime from, SysTime to);

}  // namespace plindor::eapi
