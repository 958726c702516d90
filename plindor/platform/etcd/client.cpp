/*
 * Turns key-value calls into JSON POSTs to one etcd endpoint and decodes the answers. An operation
 * builds its request with base64 keys and values and sends it through Call, which takes a place in
 * bound_ before it uses the shared http_. The body then goes through ParseObject, and Int, Str and
 * DecodeKv pick the fields out. Failures travel back as Result values at each step, and nothing is
 * retried. A client comes only from Connect, which probes the endpoint before it hands one out.
 */
#include "plindor/platform/etcd/client.hpp"

#include "plindor/platform/narrow.hpp"

#include <boost/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

namespace plindor::etcd {

namespace bjson = boost::json;

namespace {

std::string Base64(std::string_view in) {
  // Four characters for every three bytes begun: 4 bytes in give 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> Unbase64(std::string_view in) {
  auto size = Narrow<int>(in.size());
  // EVP_DecodeBlock takes its length as an int, so a longer text is refused rather than cut. Empty
  // text passes and decodes to an empty string, which DecodeKv relies on.
  if (!size || in.size() % 4 != 0) return Fail("etcd: bad base64 in the answer");
  std::string out(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), *size);
  if (n < 0) return Fail("etcd: bad base64 in the answer");
  // EVP_DecodeBlock counts the padding as output bytes.
  size_t pad = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
  // "TWE=" decodes to n = 3 with one padding sign, which leaves the 2 bytes "Ma".
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// The gateway writes 64-bit integers as JSON strings and leaves out zero values.
std::int64_t Int(const bjson::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  if (!v) return 0;
  // strtoll stops at the first character that is no digit, so text without a number reads as 0,
  // like a missing field.
  if (v->is_string()) return std::strtoll(v->as_string().c_str(), nullptr, 10);
  if (v->is_int64()) return v->as_int64();
  return 0;
}

// The view points into `o`, which must outlive it. A missing field and one of another type both
// give an empty view.
std::string_view Str(const bjson::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

Result<KeyValue> DecodeKv(const bjson::value& v) {
  if (!v.is_object()) return Fail("etcd: unexpected key-value in the answer");
  const auto& o = v.as_object();
  KeyValue kv;
  auto key = Unbase64(Str(o, "key"));
  if (!key) return std::unexpected(key.error());
  // An empty value is left out of the answer like other zero values; Str then gives an empty view
  // and the pair decodes with an empty value instead of failing.
  auto value = Unbase64(Str(o, "value"));
  if (!value) return std::unexpected(value.error());
  kv.key = std::move(*key);
  kv.value = std::move(*value);
  kv.create_revision = Int(o, "create_revision");
  kv.mod_revision = Int(o, "mod_revision");
  kv.version = Int(o, "version");
  return kv;
}

Result<bjson::object> ParseObject(const std::string& body) {
  boost::system::error_code ec;
  // With the error_code overload malformed JSON comes back as an error instead of an exception.
  // The message quotes at most 200 bytes of the body, so a long page doesn't fill the log line.
  bjson::value v = bjson::parse(body, ec);
  if (ec || !v.is_object()) return Fail("etcd: unreadable answer: " + body.substr(0, 200));
  return std::move(v.as_object());
}

httpclient::Options HttpOptions(const Options& options) {
  httpclient::Options o;
  // Connecting is part of the call, so it gets no more time than the whole: 3000 ms of 5000 by
  // default, but 1000 when call_timeout is 1000.
  o.connect_timeout = std::min(options.dial_timeout, options.call_timeout);
  o.total_timeout = options.call_timeout;
  return o;
}

}  // namespace

Client::Client(std::string endpoint, const Options& options)
    : endpoint_(std::move(endpoint)), http_(HttpOptions(options)), bound_("etcd", options.waiting) {}

Result<std::unique_ptr<Client>> Client::Connect(std::string_view endpoint,
                                                std::chrono::milliseconds dial_timeout) {
  // Only the dial time-out is given; call_timeout and the waiting limits keep their defaults.
  return Connect(endpoint, Options{.dial_timeout = dial_timeout});
}

Result<std::unique_ptr<Client>> Client::Connect(std::string_view endpoint, const Options& options) {
  const std::chrono::milliseconds dial_timeout = options.dial_timeout;
  std::string url(endpoint);
  if (url.empty()) return Fail("etcd: no endpoint given");
  if (url.find("://") == std::string::npos) url = "http://" + url;
  while (url.ends_with('/')) url.pop_back();
  std::unique_ptr<Client> client(new Client(url, options));
  // One status request bounded by the dial time-out in all shows the member answers.
  httpclient::Client probe(httpclient::Options{.connect_timeout = dial_timeout, .total_timeout = dial_timeout});
  // Sent by the probe and not through Call, so it takes no place in the bound and isn't subject to
  // call_timeout.
  auto r = probe.Do({"POST", url + "/v3/maintenance/status", {{"Content-Type", "application/json"}}, "{}"});
  if (!r) return std::unexpected(r.error());
  if (r->status != 200) return Fail("etcd: status request answered " + std::to_string(r->status) + ": " + r->body);
  return client;
}

Result<std::string> Client::Call(std::string_view path, const std::string& body) const {
  // `place` lives until Call returns, so the bound covers the whole HTTP exchange. A refused chain
  // gets its error before anything is sent.
  auto place = bound_.Enter();
  if (!place) return std::unexpected(place.error());
  auto r = http_.Do({"POST", endpoint_ + std::string(path), {{"Content-Type", "application/json"}}, body});
  if (!r) return std::unexpected(r.error());
  if (r->status != 200) {
    // The gateway answers errors as {"error": ..., "code": ..., "message": ...}.
    auto o = ParseObject(r->body);
    std::string message = o ? std::string(Str(*o, "message")) : std::string();
    // A body that is no JSON object, or has no message, is passed on whole. The error's code is
    // the HTTP status, not etcd's own code.
    if (message.empty()) message = r->body;
    return Fail("etcd: " + message, static_cast<int>(r->status));
  }
  return std::move(r->body);
}

Result<std::optional<KeyValue>> Client::Get(std::string_view key) const {
  bjson::object req{{"key", Base64(key)}};
  auto body = Call("/v3/kv/range", bjson::serialize(req));
  if (!body) return std::unexpected(body.error());
  auto o = ParseObject(*body);
  if (!o) return std::unexpected(o.error());
  auto* kvs = o->if_contains("kvs");
  // etcd leaves `kvs` out when no key matches, so a missing key is a success without a value,
  // apart from the errors above.
  if (!kvs || !kvs->is_array() || kvs->as_array().empty()) return std::optional<KeyValue>();
  auto kv = DecodeKv(kvs->as_array().front());
  if (!kv) return std::unexpected(kv.error());
  return std::optional<KeyValue>(std::move(*kv));
}

namespace {

bjson::object PutRequest(std::string_view key, std::string_view value) {
  // prev_kv asks etcd to send back the pair this put replaces; without it DecodePut would have no
  // previous pair to report.
  return {{"key", Base64(key)}, {"value", Base64(value)}, {"prev_kv", true}};
}

Result<PutResult> DecodePut(const bjson::object& o) {
  PutResult out;
  if (auto* h = o.if_contains("header"); h && h->is_object()) out.revision = Int(h->as_object(), "revision");
  // The field is absent when the key is new, and `previous` then stays empty.
  if (auto* prev = o.if_contains("prev_kv")) {
    auto kv = DecodeKv(*prev);
    if (!kv) return std::unexpected(kv.error());
    out.previous = std::move(*kv);
  }
  return out;
}

}  // namespace

Result<PutResult> Client::Put(std::string_view key, std::string_view value) const {
  auto body = Call("/v3/kv/put", bjson::serialize(PutRequest(key, value)));
  if (!body) return std::unexpected(body.error());
  auto o = ParseObject(*body);
  if (!o) return std::unexpected(o.error());
  return DecodePut(*o);
}

Result<std::vector<PutResult>> Client::PutAll(const std::vector<std::pair<std::string, std::string>>& pairs) const {
  bjson::array success;
  for (const auto& [key, value] : pairs) success.push_back(bjson::object{{"request_put", PutRequest(key, value)}});
  // An empty compare list counts as true, so etcd runs the success branch. It refuses a
  // transaction that puts the same key twice, so the keys in `pairs` must differ.
  bjson::object req{{"compare", bjson::array()}, {"success", std::move(success)}, {"failure", bjson::array()}};
  auto body = Call("/v3/kv/txn", bjson::serialize(req));
  if (!body) return std::unexpected(body.error());
  auto o = ParseObject(*body);
  if (!o) return std::unexpected(o.error());
  std::int64_t revision = 0;
  if (auto* h = o->if_contains("header"); h && h->is_object()) revision = Int(h->as_object(), "revision");
  auto* responses = o->if_contains("responses");
  // Answers are matched to pairs by position alone, so the counts must agree. etcd has already
  // answered 200 here: an error from this point on doesn't mean that nothing was written.
  if (!responses || !responses->is_array() || responses->as_array().size() != pairs.size())
    return Fail("etcd: unexpected transaction answer: " + body->substr(0, 200));
  std::vector<PutResult> out;
  for (const auto& r : responses->as_array()) {
    const bjson::value* put = r.is_object() ? r.as_object().if_contains("response_put") : nullptr;
    if (!put || !put->is_object()) return Fail("etcd: unexpected transaction answer: " + body->substr(0, 200));
    auto one = DecodePut(put->as_object());
    if (!one) return std::unexpected(one.error());
    // The store's revision rises once for the whole transaction, so each result gets the number
    // from the outer header in place of what DecodePut read.
    one->revision = revision;
    out.push_back(std::move(*one));
  }
  return out;
}

Result<std::int64_t> Client::Delete(std::string_view key) const {
  bjson::object req{{"key", Base64(key)}};
  auto body = Call("/v3/kv/deleterange", bjson::serialize(req));
  if (!body) return std::unexpected(body.error());
  auto o = ParseObject(*body);
  if (!o) return std::unexpected(o.error());
  // A zero count is left out of the answer, so a key that didn't exist gives 0 and no error.
  return Int(*o, "deleted");
}

}  // namespace plindor::etcd
