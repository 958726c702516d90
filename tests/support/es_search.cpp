// The query reader of the Elasticsearch double: the subset of the search DSL the back end sends.
#include "tests/support/es_double.hpp"

#include "plindor/platform/json/write.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

namespace testsupport {

namespace {

namespace json = boost::json;

// Thrown at any depth of the reader for a query part it does not handle, and turned into a 400
// with this reason by EsSearch. It does not derive from std::exception, so it needs a catch of its
// own there.
struct Unsupported {
  std::string reason;
};

Reply BadRequest(const std::string& reason) {
  json::object err{{"type", "parsing_exception"}, {"reason", reason}};
  json::object body{{"error", err}, {"status", 400}};
  return Reply{400, "Bad Request", {}, plindor::json::Serialize(body)};
}

// Points into the caller's index list and documents, so a hit is valid only while both stay
// unchanged. id is the position within its own index, from 0, and may occur once in each index.
struct Hit {
  const std::string* index;
  std::size_t id;
  const json::object* source;
};

// The value at a dotted path of the document, or nullptr.
const json::value* FieldOf(const json::object& doc, std::string_view path) {
  const json::object* obj = &doc;
  while (true) {
    // Each round looks up the part before the next dot: "a.b" fetches "a", which must be an
    // object, and then "b" inside it. A field that holds JSON null is found and gives a pointer to
    // that null, unlike a missing one, which gives nullptr.
    std::size_t dot = path.find('.');
    const json::value* v = obj->if_contains(path.substr(0, dot));
    if (!v || dot == std::string_view::npos) return v;
    if (!v->is_object()) return nullptr;
    obj = &v->get_object();
    path.remove_prefix(dot + 1);
  }
}

// -1, 0, 1; numbers compare as numbers, texts as texts, anything else by kind.
int Compare(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) {
    // Two int64 values are compared as integers, because a double is exact only up to 2^53 and
    // larger neighbours could look equal. Other pairs of numbers go through double, so 1 and 1.0
    // are equal.
    if (a.is_int64() && b.is_int64()) return a.get_int64() < b.get_int64() ? -1 : a.get_int64() > b.get_int64();
    double x = a.to_number<double>(), y = b.to_number<double>();
    return x < y ? -1 : x > y;
  }
  if (a.is_string() && b.is_string()) return a.get_string() < b.get_string() ? -1 : a.get_string() > b.get_string();
  if (a.is_bool() && b.is_bool()) return static_cast<int>(a.get_bool()) - static_cast<int>(b.get_bool());
  return static_cast<int>(a.kind()) < static_cast<int>(b.kind()) ? -1 : 1;
}

const json::object& ObjectOf(const json::value& v, std::string_view what) {
  if (!v.is_object()) throw Unsupported{std::string(what) + " must be an object"};
  return v.get_object();
}

// The single field entry of {"field": ...}.
std::pair<std::string_view, const json::value*> OnlyField(const json::value& v, std::string_view what) {
  // The returned key and pointer refer into v, so v has to outlive them.
  const json::object& o = ObjectOf(v, what);
  if (o.size() != 1) throw Unsupported{std::string(what) + " must name one field"};
  return {o.begin()->key(), &o.begin()->value()};
}

// Declared ahead because Matches and MatchesAll call each other for nested "bool" clauses.
bool Matches(const json::object& doc, const json::value& query);

bool MatchesAll(const json::object& doc, const json::value& clauses) {
  // A single clause may stand without a list around it. An empty list rules nothing out, so it
  // matches.
  if (clauses.is_array()) {
    for (const auto& c : clauses.get_array())
      if (!Matches(doc, c)) return false;
    return true;
  }
  return Matches(doc, clauses);
}

bool Matches(const json::object& doc, const json::value& query) {
  const json::object& q = ObjectOf(query, "a query");
  if (q.empty()) return true;
  if (q.size() != 1) throw Unsupported{"a query clause must have one kind"};
  std::string_view kind = q.begin()->key();
  const json::value& body = q.begin()->value();
  if (kind == "match_all") return true;
  if (kind == "bool") {
    // "must" and "filter" are treated alike, since they differ only in scoring and no score is
    // computed here. All entries have to hold.
    for (const auto& [occur, clauses] : ObjectOf(body, "bool")) {
      if (occur != "must" && occur != "filter") throw Unsupported{"bool." + std::string(occur) + " is not supported"};
      if (!MatchesAll(doc, clauses)) return false;
    }
    return true;
  }
  if (kind == "term") {
    auto [field, want] = OnlyField(body, "term");
    // Reads both forms, {"field": 5} and {"field": {"value": 5}}.
    const json::value* value = want->is_object() ? want->get_object().if_contains("value") : want;
    if (!value) throw Unsupported{"term without a value"};
    const json::value* have = FieldOf(doc, field);
    return have && Compare(*have, *value) == 0;
  }
  if (kind == "terms") {
    auto [field, list] = OnlyField(body, "terms");
    if (!list->is_array()) throw Unsupported{"terms needs a list"};
    const json::value* have = FieldOf(doc, field);
    if (!have) return false;
    // An empty list matches no document.
    return std::any_of(list->get_array().begin(), list->get_array().end(),
                       [&](const json::value& v) { return Compare(*have, v) == 0; });
  }
  if (kind == "range") {
    auto [field, bounds] = OnlyField(body, "range");
    const json::value* have = FieldOf(doc, field);
    if (!have) return false;
    for (const auto& [op, bound] : ObjectOf(*bounds, "range bounds")) {
      if (op != "gte" && op != "gt" && op != "lte" && op != "lt") throw Unsupported{"range." + std::string(op)};
      int c = Compare(*have, bound);
      // c places the document's value against the bound, and each arm tests for the results that
      // its operator rules out. A value of 10 gives c = 0 against a bound of 10, so it passes
      // "gte" and "lte" but fails "gt" and "lt". The first bound that fails ends the check.
      if (op == "gte" ? c < 0 : op == "gt" ? c <= 0 : op == "lte" ? c > 0 : c >= 0) return false;
    }
    return true;
  }
  throw Unsupported{"query [" + std::string(kind) + "] is not supported"};
}

struct SortKey {
  std::string field;
  bool desc = false;
};

// Accepts "f", {"f": "desc"} and {"f": {"order": "desc"}}, alone or in a list. The order of the
// list is the priority of the keys, and a key without an order sorts ascending.
std::vector<SortKey> SortKeys(const json::value& sort) {
  std::vector<SortKey> keys;
  auto one = [&](const json::value& s) {
    if (s.is_string()) return keys.push_back({std::string(s.get_string()), false});
    auto [field, how] = OnlyField(s, "sort");
    std::string order;
    if (how->is_string()) order = how->get_string();
    else if (const json::value* o = ObjectOf(*how, "sort order").if_contains("order"); o && o->is_string())
      order = o->get_string();
    if (!order.empty() && order != "asc" && order != "desc") throw Unsupported{"sort order " + order};
    keys.push_back({std::string(field), order == "desc"});
  };
  if (sort.is_array()) {
    for (const auto& s : sort.get_array()) one(s);
  } else {
    one(sort);
  }
  return keys;
}

// The first document of an index gets "1". Ids start again in each index, so only _index and _id
// together name one document.
std::string DocId(const Hit& h) { return std::to_string(h.id + 1); }

// The value a sort key reads: the metadata fields _index and _id, or the document's own.
std::optional<json::value> SortValue(const Hit& h, std::string_view field) {
  if (field == "_index") return json::value(*h.index);
  if (field == "_id") return json::value(DocId(h));
  const json::value* v = FieldOf(*h.source, field);
  return v ? std::optional<json::value>(*v) : std::nullopt;
}

// No filter, or true, gives the whole document. A null result, from false, tells Answer to leave
// "_source" out of the hit.
json::value SourceOf(const json::object& doc, const json::value* filter) {
  if (!filter || (filter->is_bool() && filter->get_bool())) return doc;
  if (filter->is_bool()) return nullptr;
  std::vector<std::string_view> fields;
  if (filter->is_string()) fields.push_back(filter->get_string());
  else if (filter->is_array())
    for (const auto& f : filter->get_array())
      if (f.is_string()) fields.push_back(f.get_string());
  json::object out;
  // Names are looked up as whole top-level keys, without splitting at dots as FieldOf does; a name
  // the document lacks is skipped.
  for (std::string_view f : fields)
    if (const json::value* v = doc.if_contains(f)) out[f] = *v;
  return out;
}

std::int64_t IntOf(const json::object& o, std::string_view key, std::int64_t fallback) {
  const json::value* v = o.if_contains(key);
  if (!v) return fallback;
  if (!v->is_int64()) throw Unsupported{std::string(key) + " must be an integer"};
  return v->get_int64();
}

// Works on all matching hits and not just the page that "from" and "size" cut out, because Answer
// passes the full list. Each named aggregation makes its own pass over them.
json::object Aggregations(const std::vector<Hit>& hits, const json::object& aggs) {
  json::object out;
  for (const auto& [name, definition_value] : aggs) {
    const json::object& definition = ObjectOf(definition_value, "an aggregation");
    const json::value* terms_value = definition.if_contains("terms");
    if (!terms_value) throw Unsupported{"only terms aggregations are supported"};
    const json::object& terms = ObjectOf(*terms_value, "terms");
    std::string field(terms.at("field").as_string());
    std::int64_t size = IntOf(terms, "size", 10);

    // Sub-aggregations: sums only.
    std::vector<std::pair<std::string, std::string>> sums;
    if (const json::value* sub = definition.if_contains("aggs")) {
      for (const auto& [sub_name, sub_definition] : ObjectOf(*sub, "aggs")) {
        const json::value* sum = ObjectOf(sub_definition, "a sub-aggregation").if_contains("sum");
        if (!sum) throw Unsupported{"only sum sub-aggregations are supported"};
        sums.emplace_back(sub_name, std::string(ObjectOf(*sum, "sum").at("field").as_string()));
      }
    }
    struct Bucket {
      json::value key;
      std::int64_t count = 0;
      std::vector<double> sums;
    };
    std::vector<Bucket> buckets;
    for (const Hit& h : hits) {
      const json::value* key = FieldOf(*h.source, field);
      // A document without the field joins no bucket and is not counted in sum_other_doc_count
      // either.
      if (!key) continue;
      // Keys that Compare finds equal share a bucket, so 1 and 1.0 count together under whichever
      // came first.
      auto it = std::find_if(buckets.begin(), buckets.end(), [&](const Bucket& b) { return Compare(b.key, *key) == 0; });
      // A new bucket starts with a zero for each sub-aggregation, in the order of the outer sums
      // list, so one index serves both lists here and in the output below.
      if (it == buckets.end()) it = buckets.insert(buckets.end(), Bucket{*key, 0, std::vector<double>(sums.size())});
      // The document counts even when a field to be summed is missing or not a number; it then
      // adds nothing to that sum.
      ++it->count;
      for (std::size_t i = 0; i < sums.size(); ++i)
        if (const json::value* v = FieldOf(*h.source, sums[i].second); v && v->is_number()) it->sums[i] += v->to_number<double>();
    }

    // Order: by count (default, ties by key), by key, or by a sub-aggregation.
    std::string by = "_count";
    bool desc = true;
    if (const json::value* order = terms.if_contains("order")) {
      auto [f, dir] = OnlyField(*order, "order");
      by = f;
      desc = dir->is_string() && dir->get_string() == "desc";
    }
    std::optional<std::size_t> sum_index;
    // Any other name has to be one of the sums read above, and its position is kept so that the
    // comparison need not search by name each time.
    if (by != "_count" && by != "_key") {
      for (std::size_t i = 0; i < sums.size(); ++i)
        if (sums[i].first == by) sum_index = i;
      if (!sum_index) throw Unsupported{"order by unknown aggregation " + by};
    }
    std::stable_sort(buckets.begin(), buckets.end(), [&](const Bucket& a, const Bucket& b) {
      int c = by == "_key" ? Compare(a.key, b.key)
              : sum_index ? (a.sums[*sum_index] < b.sums[*sum_index] ? -1 : a.sums[*sum_index] > b.sums[*sum_index])
                          : (a.count < b.count ? -1 : a.count > b.count);
      // Ties go by ascending key even when the main order is descending: with counts of 3 for both
      // "b" and "a", "a" comes first. This keeps the output independent of the order of the
      // documents.
      if (c == 0) return Compare(a.key, b.key) < 0;
      return desc ? c > 0 : c < 0;
    });

    json::array list;
    std::int64_t other = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      // Buckets beyond size are not listed, but their documents are added up: counts 5, 3 and 1
      // with size 1 give one bucket and other = 4. It has to follow the sort, which decides which
      // buckets are kept.
      if (static_cast<std::int64_t>(i) >= size) {
        other += buckets[i].count;
        continue;
      }
      json::object b{{"key", buckets[i].key}, {"doc_count", buckets[i].count}};
      for (std::size_t s = 0; s < sums.size(); ++s) b[sums[s].first] = json::object{{"value", buckets[i].sums[s]}};
      list.push_back(std::move(b));
    }
    out[name] = json::object{{"doc_count_error_upper_bound", 0}, {"sum_other_doc_count", other}, {"buckets", list}};
  }
  return out;
}

// Checks the keys of the body, filters, and for a count stops there. A search goes on to order the
// hits, cut out the page and aggregate.
Reply Answer(const std::vector<EsIndexDocs>& indexes, const json::object& body, bool count, std::uint64_t tie_seed) {
  static const json::object kMatchAll{{"match_all", json::object{}}};
  for (const auto& [key, v] : body) {
    static const std::vector<std::string_view> kSearch{"query", "size", "from", "sort", "_source", "aggs"};
    // A count accepts nothing but "query", so a "size" or "sort" sent with it is refused.
    bool known = count ? key == "query" : std::find(kSearch.begin(), kSearch.end(), key) != kSearch.end();
    if (!known) throw Unsupported{"request does not support [" + std::string(key) + "]"};
  }
  const json::value* query = body.if_contains("query");
  std::vector<Hit> hits;
  // Hits are gathered index by index, in the order documents were added, and that is the order
  // ties keep when there is no seed.
  for (const auto& ix : indexes)
    for (std::size_t i = 0; i < ix.docs->size(); ++i)
      if (Matches((*ix.docs)[i], query ? *query : json::value(kMatchAll))) hits.push_back({&ix.index, i, &(*ix.docs)[i]});

  json::object shards{{"total", indexes.size()}, {"successful", indexes.size()}, {"skipped", 0}, {"failed", 0}};
  if (count) return Reply{200, "OK", {}, plindor::json::Serialize(json::object{{"count", hits.size()}, {"_shards", shards}})};

  std::vector<SortKey> keys;
  if (const json::value* sort = body.if_contains("sort")) keys = SortKeys(*sort);
  // The shuffle has to come before the stable sort: hits that differ on a key are put in order
  // again, and only those equal on all keys keep their shuffled places. Without sort keys the
  // whole result stays shuffled. The same seed and hits repeat the same order within one standard
  // library.
  if (tie_seed != 0) std::shuffle(hits.begin(), hits.end(), std::mt19937_64(tie_seed));
  std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
    for (const SortKey& k : keys) {
      const std::optional<json::value> x = SortValue(a, k.field);
      const std::optional<json::value> y = SortValue(b, k.field);
      // Settled before desc is looked at, so these documents go last in both directions. When both
      // lack the field, the next key decides.
      if (!x || !y) {
        if (x.has_value() != y.has_value()) return x.has_value();  // documents without the field go last
        continue;
      }
      int c = Compare(*x, *y);
      if (c != 0) return k.desc ? c > 0 : c < 0;
    }
    return false;
  });
  std::int64_t from = IntOf(body, "from", 0), size = IntOf(body, "size", 10);
  json::array list;
  // With 15 hits, from 10 and size 10, i runs from 10 to 14. A from past the end gives an empty
  // page, while the total below still says 15.
  for (std::int64_t i = from; i < static_cast<std::int64_t>(hits.size()) && i < from + size; ++i) {
    const Hit& h = hits[static_cast<std::size_t>(i)];
    json::object hit{{"_index", *h.index}, {"_id", DocId(h)}};
    // Scores are not computed: each hit gets 1.0, or null once sort keys are given, and max_score
    // below follows the same rule.
    hit["_score"] = keys.empty() ? json::value(1.0) : json::value(nullptr);
    json::value source = SourceOf(*h.source, body.if_contains("_source"));
    if (!source.is_null()) hit["_source"] = std::move(source);
    if (!keys.empty()) {
      json::array sort;
      // One value for each sort key, in key order, with null where the document lacks the field,
      // so positions still line up with the keys.
      for (const SortKey& k : keys) sort.push_back(SortValue(h, k.field).value_or(nullptr));
      hit["sort"] = std::move(sort);
    }
    list.push_back(std::move(hit));
  }
  json::object total{{"value", hits.size()}, {"relation", "eq"}};
  json::object out{{"took", 1}, {"timed_out", false}, {"_shards", shards}};
  out["hits"] = json::object{{"total", total}, {"max_score", keys.empty() && !hits.empty() ? json::value(1.0) : json::value(nullptr)}, {"hits", list}};
  if (const json::value* aggs = body.if_contains("aggs")) out["aggregations"] = Aggregations(hits, ObjectOf(*aggs, "aggs"));
  return Reply{200, "OK", {}, plindor::json::Serialize(out)};
}

}  // namespace

Reply EsSearch(const std::vector<EsIndexDocs>& indexes, const std::string& body, bool count, std::uint64_t tie_seed) {
  json::object parsed;
  // An empty body is taken as an empty object, which has no query and so matches every document.
  if (!body.empty()) {
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec || !v.is_object()) return BadRequest("the body is no JSON object");
    parsed = std::move(v.get_object());
  }
  try {
    return Answer(indexes, parsed, count, tie_seed);
  } catch (const Unsupported& u) {
    return BadRequest(u.reason);
  } catch (const std::exception& e) {
    // Boost.JSON's at and as_string throw when a part is missing or of the wrong type, as for a
    // "terms" aggregation without "field"; such a request is answered 400 too.
    return BadRequest(e.what());
  }
}

}  // namespace testsupport
