/*
 * Stands in for an object storage service over HTTP, holding objects in memory and checking the
 * signature of each request. Handle counts the request, waits out the configured delay and passes
 * it to Answer, which verifies it, records it and picks a reply. Tests plant objects, faults or
 * cut replies beforehand and read the recorded requests and peak concurrency afterwards. One mutex
 * guards the objects, planted replies, record and delay, while the in-flight counters are atomic.
 */
#include "tests/support/cos_double.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// Digits are lower case because the result is compared as text with the signature sent; byte 0xAB
// becomes "ab".
std::string ToHex(const unsigned char* p, unsigned n) {
  std::ostringstream out;
  for (unsigned i = 0; i < n; ++i) {
    static const char* digits = "0123456789abcdef";
    out << digits[p[i] / 16] << digits[p[i] % 16];
  }
  return out.str();
}

std::string Mac(const std::string& key, const std::string& msg) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), buf, &n);
  return ToHex(buf, n);
}

std::string Digest(const std::string& msg) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(msg.data(), msg.size(), buf, &n, EVP_sha1(), nullptr);
  return ToHex(buf, n);
}

// A '%' without two characters after it is copied unchanged, so "a%4" stays "a%4" while "a%41"
// becomes "aA". A '+' is not turned into a space.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Hex digits are upper case and '/' is escaped too, so "a/b" becomes "a%2Fb". Both sides must
// encode alike or the signatures differ.
std::string PercentEncode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || std::string_view("-_.~").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminating zero.
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

std::string LowerCase(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty input gives no parts, so an empty header or parameter list simply skips the loops in
// Verify.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) parts.push_back(cur);
  return parts;
}

Reply XmlError(int status, const char* reason, const std::string& code, const std::string& message) {
  return Reply{status, reason, {{"Content-Type", "application/xml"}},
               "<?xml version='1.0' encoding='utf-8' ?><Error><Code>" + code + "</Code><Message>" + message +
                   "</Message><RequestId>double</RequestId></Error>"};
}

}  // namespace

CosDouble::CosDouble(std::string secret_id, std::string secret_key)
    : secret_id_(std::move(secret_id)), secret_key_(std::move(secret_key)) {
  // Created in the body, once the secrets are set, since the handler reads them through the
  // captured this.
  server_ = std::make_unique<HttpDouble>([this](const RecordedRequest& r) { return Handle(r); });
}

void CosDouble::Put(const std::string& key, std::string content) {
  std::lock_guard lock(mutex_);
  objects_[key] = std::move(content);
}

// The fault stays for every correctly signed GET of the key and hides an object of the same name.
// PutCutShort uses the same slot, so the later call wins.
void CosDouble::PutFault(const std::string& key) {
  std::lock_guard lock(mutex_);
  special_[key] = XmlError(500, "Internal Server Error", "InternalError", "We encountered an internal error.");
}

void CosDouble::PutCutShort(const std::string& key, std::string content, std::size_t sent) {
  std::lock_guard lock(mutex_);
  Reply r{200, "OK", {{"Content-Type", "application/octet-stream"}}, std::move(content)};
  // The reply keeps the full content; only this field carries the number of bytes after which to
  // cut.
  r.cut_after = sent;
  special_[key] = std::move(r);
}

std::vector<CosRequest> CosDouble::Requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Rebuilds the signature from the request as received: the headers and parameters the
// Authorization value lists must be present, and the signature must match the secret key.
bool CosDouble::Verify(const RecordedRequest& r, std::string* why) const {
  std::map<std::string, std::string> auth;
  for (const auto& part : Split(r.Header("authorization"), '&')) {
    auto eq = part.find('=');
    // Splitting at the first '=' keeps further ones inside the value.
    if (eq != std::string::npos) auth[part.substr(0, eq)] = part.substr(eq + 1);
  }
  // A field absent from the header reads as an empty string and fails its comparison. The comma
  // expression stores the reason, then returns false.
  if (auth["q-sign-algorithm"] != "sha1") return *why = "algorithm", false;
  if (auth["q-ak"] != secret_id_) return *why = "secret id", false;
  auto times = Split(auth["q-key-time"], ';');
  if (times.size() != 2 || auth["q-sign-time"] != auth["q-key-time"]) return *why = "key time", false;
  long long now = std::time(nullptr);
  // The start may lie up to 60 seconds ahead to allow for clock differences, but the end gets no
  // slack: at time 1000, "1060;1000" passes and "1061;2000" fails.
  if (std::stoll(times[0]) > now + 60 || std::stoll(times[1]) < now) return *why = "expired", false;

  std::string header_part;
  for (const auto& name : Split(auth["q-header-list"], ';')) {
    std::string value;
    bool present = false;
    // Received names are lowered before comparing, so the list itself must hold lower-case names.
    // If a header repeats, its last value is used.
    for (const auto& [k, v] : r.headers)
      if (LowerCase(k) == name) value = v, present = true;
    if (!present) return *why = "listed header missing: " + name, false;
    header_part += (header_part.empty() ? "" : "&") + name + "=" + PercentEncode(value);
  }
  std::map<std::string, std::string> query;
  for (const auto& kv : Split(r.query, '&')) {
    auto eq = kv.find('=');
    // Values are decoded here and encoded again below, so the result does not depend on how the
    // client escaped them in the URL. A parameter without '=' counts as empty.
    query[LowerCase(PercentDecode(kv.substr(0, eq)))] = eq == std::string::npos ? "" : PercentDecode(kv.substr(eq + 1));
  }
  std::string param_part;
  // Parts are joined in the order the client listed them, without sorting; "a;b" with values 1 and
  // 2 gives "a=1&b=2".
  for (const auto& name : Split(auth["q-url-param-list"], ';')) {
    if (!query.contains(name)) return *why = "listed parameter missing: " + name, false;
    param_part += (param_part.empty() ? "" : "&") + name + "=" + PercentEncode(query[name]);
  }
  std::string http = LowerCase(r.method) + "\n" + PercentDecode(r.path) + "\n" + param_part + "\n" + header_part + "\n";
  std::string string_to_sign = "sha1\n" + auth["q-sign-time"] + "\n" + Digest(http) + "\n";
  // The inner result, as hex text rather than raw bytes, is the key of the outer HMAC.
  std::string expected = Mac(Mac(secret_key_, auth["q-key-time"]), string_to_sign);
  if (expected != auth["q-signature"]) return *why = "signature does not match", false;
  return true;
}

void CosDouble::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

int CosDouble::PeakInFlight() const { return peak_.load(); }

Reply CosDouble::Handle(const RecordedRequest& r) {
  int now = ++in_flight_;
  // A failed exchange reloads peak, so the loop ends once this thread has stored its count or
  // another has stored one at least as high.
  for (int peak = peak_.load(); now > peak && !peak_.compare_exchange_weak(peak, now);) {
  }
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the sleep runs without the lock; holding it would make overlapping
    // requests wait for one another.
    delay = delay_;
  }
  std::this_thread::sleep_for(delay);
  Reply reply = Answer(r);
  --in_flight_;
  return reply;
}

Reply CosDouble::Answer(const RecordedRequest& r) {
  CosRequest rec{r};
  // Runs before locking, as it reads only the request and the secrets.
  rec.signature_ok = Verify(r, &rec.why);
  std::lock_guard lock(mutex_);
  // Refused requests are recorded too, together with the reason, so tests can see why one failed.
  seen_.push_back(rec);
  if (!rec.signature_ok)
    return XmlError(403, "Forbidden", "SignatureDoesNotMatch", "The Signature you specified is invalid: " + rec.why);
  // Drops the leading '/', so the path "/a%20b" looks up the key "a b".
  std::string key = PercentDecode(r.path).substr(1);
  // Planted replies come before stored objects and apply to GET only; other methods fall through
  // to the 404 below.
  if (auto s = special_.find(key); r.method == "GET" && s != special_.end()) return s->second;
  auto it = objects_.find(key);
  if (r.method != "GET" || it == objects_.end())
    return XmlError(404, "Not Found", "NoSuchKey", "The specified key does not exist.");
  return Reply{200, "OK", {{"Content-Type", "application/octet-stream"}}, it->second};
}

}  // namespace testsupport
