/*
 * Serves search and count requests over HTTPS from documents held in memory. Handle takes a
 * request through fixed stages: credentials, server information, a prepared answer for the path,
 * and last the index list in the path, which it resolves to document lists for EsSearch. The mutex
 * stays held during that search because the lists are passed as pointers into indexes_. Bodies
 * reads the requests back from the HTTP double, so there is no second record to keep in step.
 */
#include "tests/support/es_double.hpp"

#include <boost/json/parse.hpp>
#include <openssl/evp.h>

namespace testsupport {

namespace {

// Each started group of 3 bytes becomes 4 characters, so 4 bytes need 4 * ((4 + 2) / 3) = 8.
// EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator and is
// not in the count it returns.
std::string Base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

const char* kInfo = R"({"name":"es-double","cluster_name":"test","version":{"number":"7.17.0"},"tagline":"You Know, for Search"})";

Reply IndexNotFound(const std::string& index) {
  return Reply{404, "Not Found", {},
               R"({"error":{"root_cause":[{"type":"index_not_found_exception","reason":"no such index [)" + index +
                   R"(]"}],"type":"index_not_found_exception","reason":"no such index [)" + index +
                   R"(]","index":")" + index + R"("},"status":404})"};
}

// "*" stands for any run of characters.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  if (!name.starts_with(pattern.substr(0, star))) return false;
  std::string_view rest = pattern.substr(star + 1);
  // The rest is tried at every position, the end included: for "logs*" the rest is empty and
  // equals only the empty tail at i == name.size().
  for (std::size_t i = star; i <= name.size(); ++i)
    if (Glob(rest, name.substr(i))) return true;
  return false;
}

}  // namespace

// dir_ has to stay declared before ca_, which is made in its directory. An empty username leaves
// expected_auth_ empty, and that turns the credential check off even when a password is given.
EsDouble::EsDouble(std::string username, std::string password) : ca_(MakeTestCa(dir_.path())) {
  if (!username.empty()) expected_auth_ = "Basic " + Base64(username + ":" + password);
  server_ = std::make_unique<HttpDouble>([this](const RecordedRequest& r) { return Handle(r); },
                                         TlsFiles{ca_.cert_file, ca_.key_file});
}

void EsDouble::Answer(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(reply);
}

void EsDouble::CreateIndex(const std::string& index) {
  std::lock_guard lock(mutex_);
  // Creates an empty entry when there is none; an index that already has documents keeps them.
  indexes_[index];
}

void EsDouble::Add(const std::string& index, const boost::json::object& source) {
  std::lock_guard lock(mutex_);
  indexes_[index].push_back(source);
}

std::vector<boost::json::value> EsDouble::Bodies() const {
  std::vector<boost::json::value> out;
  for (const auto& r : server_->Requests()) {
    if (!r.path.ends_with("/_search") && !r.path.ends_with("/_count")) continue;
    boost::system::error_code ec;
    auto v = boost::json::parse(r.body, ec);
    // A body that does not parse is kept as a JSON string of its text, so each search or count
    // request still has its entry.
    out.push_back(ec ? boost::json::value(r.body) : v);
  }
  return out;
}

void EsDouble::VaryTies() {
  std::lock_guard lock(mutex_);
  vary_ties_ = true;
}

Reply EsDouble::Handle(const RecordedRequest& r) {
  if (!expected_auth_.empty() && r.Header("authorization") != expected_auth_)
    return Reply{401, "Unauthorized", {}, R"({"error":{"type":"security_exception"},"status":401})"};
  if (r.method == "GET" && r.path == "/") return Reply{200, "OK", {}, kInfo};
  std::lock_guard lock(mutex_);
  // Looked up before the method and the index are judged, so a prepared answer also serves a path
  // that would otherwise be a 404. The key is the path without its query.
  if (auto it = answers_.find(r.path); it != answers_.end()) return it->second;

  bool search = r.path.ends_with("/_search"), count = r.path.ends_with("/_count");
  std::size_t slash = r.path.find('/', 1);
  if (r.method != "POST" || (!search && !count) || slash == std::string::npos)
    return IndexNotFound(r.path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
  // A comma-joined list: every part must name an index unless it is a pattern, or unless
  // ignore_unavailable lets a missing one add nothing.
  bool ignore_unavailable = false;
  for (std::string_view params = r.query; !params.empty();) {
    std::size_t amp = params.find('&');
    ignore_unavailable = ignore_unavailable || params.substr(0, amp) == "ignore_unavailable=true";
    params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
  }
  std::string_view exprs = std::string_view(r.path).substr(1, slash - 1);
  std::vector<EsIndexDocs> picked;
  for (;;) {
    std::size_t comma = exprs.find(',');
    std::string expr(exprs.substr(0, comma));
    bool any = false;
    for (const auto& [name, docs] : indexes_) {
      if (!Glob(expr, name)) continue;
      any = true;
      bool seen = false;
      // An index reached twice, as by "logs_1,logs_*", is picked once, so its documents do not
      // count double.
      for (const auto& p : picked) seen = seen || p.index == name;
      if (!seen) picked.push_back({name, &docs});
    }
    if (!any && !ignore_unavailable && expr.find('*') == std::string::npos) return IndexNotFound(expr);
    if (comma == std::string_view::npos) break;
    exprs.remove_prefix(comma + 1);
  }
  // The increment comes first, so the first seed is 1; a 0 would tell EsSearch to keep the order
  // in which documents were added.
  return EsSearch(picked, r.body, count, vary_ties_ ? ++searches_ : 0);
}

}  // namespace testsupport
