/*
 * Queries Elasticsearch and turns its replies into typed results. Search and Count pass the
 * caller's query on unchanged, while Last, TopList and TopSumScore first write their own keys into
 * it; all five go through Send, and the small readers above them pick the answer out of the JSON.
 * Missing or null parts of a reply read as empty or zero, parts of the wrong JSON type become
 * errors. The functions at the end compute the index names such requests take.
 */
#include "plindor/elastic/eapi.hpp"

#include "plindor/config/elastic.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/json/write.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace plindor::eapi {

namespace {

namespace bjson = boost::json;

// Elasticsearch has no NaN or infinity; a query holding one cannot be sent.
Result<void> CheckEncodable(const bjson::value& v) {
  // Walks nested arrays and objects and stops at the first bad number: {"a": [1, inf]} fails with
  // "json: unsupported value: +Inf".
  switch (v.kind()) {
    case bjson::kind::double_:
      if (!std::isfinite(v.get_double()))
        return Fail(fmt::format("json: unsupported value: {}", std::isnan(v.get_double()) ? "NaN"
                                                                : v.get_double() > 0     ? "+Inf"
                                                                                         : "-Inf"));
      return {};
    case bjson::kind::array:
      for (const auto& e : v.get_array())
        if (auto r = CheckEncodable(e); !r) return r;
      return {};
    case bjson::kind::object:
      for (const auto& kv : v.get_object())
        if (auto r = CheckEncodable(kv.value()); !r) return r;
      return {};
    default:
      return {};
  }
}

// Selects the client call in Send; both calls take the same arguments.
enum class Endpoint { Search, Count };

// Steps 2 to 8: encode, check the client, send, check the status, decode. A null reply is
// a null value.
Result<bjson::value> Send(Endpoint endpoint, const Indexes& index, const M& query) {
  bjson::value body(query);
  // Comes before the client lookup, so a query holding NaN gives an ordinary error even when no
  // client is configured.
  if (auto ok = CheckEncodable(body); !ok) return std::unexpected(ok.error());
  std::string text = plindor::json::Serialize(body);
  auto client = config::Elastic();
  if (!client) throw NotInitialized();
  // Only one branch of the conditional runs, so `text` is moved from once.
  auto reply = endpoint == Endpoint::Search ? client->Search(index.names, std::move(text), index.ignore_unavailable)
                                            : client->Count(index.names, std::move(text), index.ignore_unavailable);
  if (!reply) return std::unexpected(reply.error());
  // The status doubles as the error's code: a 404 reply gives code 404 and a text that starts with
  // "[404 " and ends with the reply body.
  if (reply->status > 299) {
    return Fail(fmt::format("[{} {}] {}", reply->status, httpclient::StatusText(reply->status), reply->body),
                static_cast<int>(reply->status));
  }
  return Unmarshal(reply->body);
}

Error DecodeError(std::string_view what) { return Error("eapi: cannot decode the reply: " + std::string(what)); }

// The member, or nullptr when the object lacks it or is no object.
const bjson::value* Member(const bjson::value& v, std::string_view key) {
  // get_object may be called only on an object, so the kind is tested first; a null reply thereby
  // reads as one without members.
  if (!v.is_object()) return nullptr;
  return v.get_object().if_contains(key);
}

// Missing and null read as 0. A number written with a fraction, such as 3.0, parses as a double
// and is refused, and so is a string.
Result<std::int64_t> Integer(const bjson::value* v, std::string_view key) {
  if (!v || v->is_null()) return 0;
  if (v->is_int64()) return v->get_int64();
  // The bound is tested before the cast, so a value above INT64_MAX ends in the error instead of
  // turning negative.
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  return std::unexpected(DecodeError(fmt::format("\"{}\" is no 64-bit integer", key)));
}

Result<double> Number(const bjson::value* v, std::string_view key) {
  if (!v || v->is_null()) return 0.0;
  if (v->is_number()) return v->to_number<double>();
  return std::unexpected(DecodeError(fmt::format("\"{}\" is no number", key)));
}

// The list under the keys, empty when a key is missing or null.
Result<const bjson::array*> ListAt(const bjson::value& root, std::initializer_list<std::string_view> path) {
  // Static, so the pointer returned for a missing list outlives the call. In the other case the
  // result points into `root`, which the caller must keep alive while using it.
  static const bjson::array kEmpty;
  const bjson::value* v = &root;
  for (std::string_view key : path) {
    // The message names the key being looked up, not the value of the wrong type: {"aggregations":
    // 5} is reported as "vals" being no object.
    if (!v->is_null() && !v->is_object()) return std::unexpected(DecodeError(fmt::format("\"{}\" is no object", key)));
    v = Member(*v, key);
    if (!v || v->is_null()) return &kEmpty;
  }
  if (!v->is_array()) return std::unexpected(DecodeError("expected a list"));
  return &v->get_array();
}

// Elasticsearch nests the hit list as "hits" inside an outer "hits" object. Each source is copied,
// so the result does not depend on `reply`.
Result<std::vector<Var>> Sources(const bjson::value& reply) {
  auto hits = ListAt(reply, {"hits", "hits"});
  if (!hits) return std::unexpected(hits.error());
  std::vector<Var> out;
  out.reserve((*hits)->size());
  for (const auto& hit : **hits) {
    if (!hit.is_object()) return std::unexpected(DecodeError("a hit is no object"));
    const bjson::value* source = Member(hit, "_source");
    // A hit without "_source" still adds a Var, holding null, so the entries match the hits one to
    // one; Var::Scan leaves its target alone for it.
    out.emplace_back(source ? *source : bjson::value());
  }
  return out;
}

// "vals" is the name SetAggregation gives the aggregation; change both together.
Result<const bjson::array*> Buckets(const bjson::value& reply) { return ListAt(reply, {"aggregations", "vals", "buckets"}); }

// Replaces any "aggs" the caller had set. Without `by_sum` the result is {"vals": {"terms":
// {"field": ..., "size": ...}}}, and Elasticsearch's default order, by document count, applies.
void SetAggregation(M& query, std::string_view field, std::int64_t size, bool by_sum, std::string_view sum_field) {
  M terms{{"field", field}, {"size", size}};
  M vals;
  if (by_sum) {
    // The order refers to the sub-aggregation by name, so this key must equal the one put in
    // "aggs" below. It has to be set before `terms` is moved away.
    terms["order"] = M{{"sum_score", "desc"}};
    vals["terms"] = std::move(terms);
    vals["aggs"] = M{{"sum_score", M{{"sum", M{{"field", sum_field}}}}}};
  } else {
    vals["terms"] = std::move(terms);
  }
  query["aggs"] = M{{"vals", std::move(vals)}};
}

}  // namespace

// The error_code overload reports malformed text as a value instead of throwing. An empty body is
// an error, while the text "null" decodes to a null value.
Result<bjson::value> Unmarshal(std::string_view body) {
  boost::system::error_code ec;
  bjson::value v = bjson::parse(body, ec);
  if (ec) return Fail("eapi: the reply is no JSON: " + ec.message());
  return v;
}

// No "size" is added: a query without one gets Elasticsearch's default of ten hits.
Result<std::vector<Var>> Search(const Indexes& index, M& query) {
  auto reply = Send(Endpoint::Search, index, query);
  if (!reply) return std::unexpected(reply.error());
  return Sources(*reply);
}

Result<std::int64_t> Count(const Indexes& index, M& query) {
  auto reply = Send(Endpoint::Count, index, query);
  if (!reply) return std::unexpected(reply.error());
  // Member finds nothing in a list or a number, which would then count as 0; this turns such
  // replies into an error. A null reply still counts 0.
  if (!reply->is_null() && !reply->is_object()) return std::unexpected(DecodeError("the reply is no object"));
  return Integer(Member(*reply, "count"), "count");
}

Result<std::optional<Var>> Last(const Indexes& index, M* query, std::string_view field) {
  M empty;
  M& q = query ? *query : empty;
  // Both keys overwrite the caller's and stay in the query after the call, so reusing the object
  // for Search would return one document at most.
  q["sort"] = M{{field, "desc"}};
  q["size"] = 1;
  auto reply = Send(Endpoint::Search, index, q);
  if (!reply) return std::unexpected(reply.error());
  auto sources = Sources(*reply);
  if (!sources) return std::unexpected(sources.error());
  // No match is a success with an empty optional; a hit without "_source" is instead an optional
  // holding a null Var.
  if (sources->empty()) return std::optional<Var>();
  return std::optional<Var>(std::move(sources->front()));
}

Result<std::vector<TopBucket>> TopList(const Indexes& index, M* query, std::string_view field, std::int64_t size) {
  M empty;
  M& q = query ? *query : empty;
  // Only the buckets are read, so the documents of any hits are kept out of the reply. `size`
  // limits the buckets, not the hits.
  q["_source"] = false;
  SetAggregation(q, field, size, false, {});
  auto reply = Send(Endpoint::Search, index, q);
  if (!reply) return std::unexpected(reply.error());
  auto buckets = Buckets(*reply);
  if (!buckets) return std::unexpected(buckets.error());
  std::vector<TopBucket> out;
  for (const auto& b : **buckets) {
    // Keys must be integers: a field with string keys fails here, and one bad bucket fails the
    // whole list.
    auto key = Integer(Member(b, "key"), "key");
    auto count = Integer(Member(b, "doc_count"), "doc_count");
    if (!key) return std::unexpected(key.error());
    if (!count) return std::unexpected(count.error());
    out.push_back({*key, *count});
  }
  return out;
}

Result<std::vector<TopSumScoreBucket>> TopSumScore(const Indexes& index, M* query, std::string_view field,
                                                   std::string_view sum_field, std::int64_t size) {
  M empty;
  M& q = query ? *query : empty;
  // No hits are wanted, only buckets; their number is the separate `size` in the terms.
  q["size"] = 0;
  SetAggregation(q, field, size, true, sum_field);
  auto reply = Send(Endpoint::Search, index, q);
  if (!reply) return std::unexpected(reply.error());
  auto buckets = Buckets(*reply);
  if (!buckets) return std::unexpected(buckets.error());
  std::vector<TopSumScoreBucket> out;
  for (const auto& b : **buckets) {
    auto key = Integer(Member(b, "key"), "key");
    auto count = Integer(Member(b, "doc_count"), "doc_count");
    const bjson::value* sum = Member(b, "sum_score");
    // A bucket without "sum_score" passes nullptr on and scores 0.0.
    auto value = Number(sum ? Member(*sum, "value") : nullptr, "sum_score.value");
    if (!key) return std::unexpected(key.error());
    if (!count) return std::unexpected(count.error());
    if (!value) return std::unexpected(value.error());
    out.push_back({*key, *count, *value});
  }
  return out;
}

// No separator is inserted: "t1_" and "login_logs" give "t1_login_logs", so the variable must
// bring its own.
std::string IndexName(std::string_view base) { return config::Getenv("ELASTIC_TOPIC") + std::string(base); }

namespace {

// Months counted from year 0 in the process zone.
int LocalMonth(SysTime at) {
  // One running number lets ranges cross a year's end by adding 1: March 2024 is 2024 * 12 + 2 =
  // 24290.
  std::time_t t = static_cast<std::time_t>(UnixSeconds(at));
  std::tm tm{};
  // localtime_r writes to the caller's `tm`, so concurrent requests do not share localtime's
  // static buffer.
  localtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 12 + tm.tm_mon;
}

// Reverses LocalMonth: 24290 / 12 is 2024 and 24290 % 12 + 1 is 3, giving the suffix "_202403".
std::string MonthIndex(std::string_view base, int month) {
  return fmt::format("{}_{:04}{:02}", IndexName(base), month / 12, month % 12 + 1);
}

}  // namespace

std::string MonthlyIndexName(std::string_view base, SysTime now) {
  return MonthIndex(base, LocalMonth(now));
}

// A reversed pair gives an empty vector here, unlike in MonthlyIndexes.
std::vector<std::string> MonthlyIndexNames(std::string_view base, SysTime from, SysTime to) {
  std::vector<std::string> names;
  for (int m = LocalMonth(from), last = LocalMonth(to); m <= last; ++m) names.push_back(MonthIndex(base, m));
  return names;
}

// Walks the range once, adding a month or a wider pattern at each step. November 2021 to February
// 2024 gives the suffixes 202111, 202112, 2022*, 2023*, 202401, 202402.
Indexes MonthlyIndexes(std::string_view base, SysTime from, SysTime to) {
  constexpr int kNamedMonths = 24;
  const int first = LocalMonth(from), last = std::max(first, LocalMonth(to));
  const std::string prefix = IndexName(base) + "_";
  Indexes out("");
  out.ignore_unavailable = true;
  for (int m = first; m <= last;) {
    if (!out.names.empty()) out.names += ',';
    int years = 0;
    // A range of exactly 24 months has a difference of 23 and is still named month by month.
    // Patterns can start only in January.
    if (last - first >= kNamedMonths && m % 12 == 0) {
      // Widest span first, so a decade wins over its first year. The pattern must also end within
      // the range: January 2020 is 24240, and 24240 + 119 = 24359 is December 2029, so "202*"
      // needs `last` to be at least that.
      for (int span : {100, 10, 1}) {
        if ((m / 12) % span == 0 && m + span * 12 - 1 <= last) {
          years = span;
          break;
        }
      }
    }
    std::string year = fmt::format("{:04}", m / 12);
    if (years == 0) {
      out.names += fmt::format("{}{}{:02}", prefix, year, m % 12 + 1);
      ++m;
    } else {
      // Cuts the digits that vary within the span: "2024*" for a year, "202*" for a decade, "20*"
      // for a century.
      out.names += prefix + year.substr(0, year.size() - (years == 100 ? 2 : years == 10 ? 1 : 0)) + "*";
      m += years * 12;
    }
  }
  return out;
}

}  // namespace plindor::eapi
