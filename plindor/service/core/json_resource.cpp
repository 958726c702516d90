#include "plindor/service/core/json_resource.hpp"

#include "plindor/platform/httpclient/client.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace plindor::service {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One round of percent decoding; a malformed escape stays as written.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A "." or ".." segment or a backslash (which some servers read as a slash), also when escaped
// for a server along the way that decodes once or more; an escape nested deeper than any real
// file name needs counts as climbing too.
bool ClimbsOut(std::string_view value) {
  constexpr int kDecodeRounds = 4;
  std::string path(value);
  for (int round = 0;; ++round) {
    if (path.find('\\') != std::string::npos) return true;
    for (std::size_t start = 0;;) {
      std::size_t slash = path.find('/', start);
      std::string_view segment =
          std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (segment == "." || segment == "..") return true;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    std::string next = PercentDecoded(path);
    if (next == path) return false;
    if (round == kDecodeRounds) return true;
    path = std::move(next);
  }
}

const httpclient::Client& DesignTableClient() {
  // The console waits on this answer: a server that hangs fails the download instead.
  static const httpclient::Client client(httpclient::Options{.connect_timeout = std::chrono::seconds(5),
                                                              .total_timeout = std::chrono::seconds(30)});
  return client;
}

// The base reaches into a path ("http://tables/", "http://tables/v"): the values can then only add
// to the path. An empty base, or one that ends in its host or port, would let `version` name the
// host the back end fetches from and hands on.
bool EndsInPath(std::string_view base) {
  std::size_t scheme = base.find("://");
  std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t slash = base.find('/', host);
  return slash != std::string_view::npos && slash > host;
}

}  // namespace

Result<std::string> DesignTableUrl(std::string_view base, std::string_view version, std::string_view name) {
  if (!EndsInPath(base)) return Fail("ADMIN_JSON_RESOURCE_URL不是设计表的下载地址");
  if (ClimbsOut(version) || ClimbsOut(name)) return Fail("参数错误");
  return std::string(base) + httpclient::UrlEncode(version, true) + "/" + httpclient::UrlEncode(name, true);
}

Result<boost::json::value> FetchDesignTable(const std::string& url) {
  auto answer = DesignTableClient().Do({.method = "GET", .url = url});
  if (!answer) return std::unexpected(answer.error());
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(answer->body, ec);
  if (ec) return Fail("invalid design table: " + ec.message());
  if (doc.is_null()) return doc;
  if (!doc.is_array()) return Fail("json: cannot unmarshal a non-array into a list of objects");
  for (const boost::json::value& e : doc.get_array()) {
    if (!e.is_object() && !e.is_null()) return Fail("json: cannot unmarshal a non-object into an object");
  }
  return SortedKeys(doc);
}

boost::json::value SortedKeys(const boost::json::value& v) {
  if (v.is_array()) {
    boost::json::array out;
    out.reserve(v.get_array().size());
    for (const boost::json::value& e : v.get_array()) out.push_back(SortedKeys(e));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<const boost::json::key_value_pair*> members;
  for (const auto& kv : v.get_object()) members.push_back(&kv);
  std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
  boost::json::object out;
  out.reserve(members.size());
  for (const auto* kv : members) out[kv->key()] = SortedKeys(kv->value());
  return out;
}

}  // namespace plindor::service
