/*
 * Signs GET requests for one bucket and streams the answers to a caller's sink. Authorization
 * reduces a request to canonical text, hashes it and signs it with a key derived from the validity
 * window. GetObjectStream takes a place in the shared bound, signs, sends, and routes the answer
 * by status: a 200 goes to the sink, another status has its XML error document turned into an
 * error. GetObject is the same call with a sink that collects the bytes in memory.
 */
#include "plindor/platform/cos/client.hpp"

#include <boost/url/parse.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace plindor::cos {

namespace {

// Signatures are valid for an hour from the moment of the request.
constexpr std::int64_t kSignLifetime = 3600;

// Two lower-case digits a byte, high half first: the byte 175 becomes "af".
std::string Hex(const unsigned char* data, unsigned len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 15]);
  }
  return out;
}

// Returns the digest as hex text, not raw bytes. Authorization uses that text as the key of its
// second HMAC, so the letter case matters there too.
std::string HmacSha1Hex(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &len);
  return Hex(mac, len);
}

std::string Sha1Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  return Hex(md, len);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "k1=v1&k2=v2" and "k1;k2": names lower-cased, both sides percent-encoded, sorted by name.
std::pair<std::string, std::string> Canonical(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, std::string>> sorted;
  // Names are lower-cased before encoding, which leaves the escapes as UrlEncode writes them. The
  // sort then compares the encoded names, with the value deciding between equal ones.
  for (const auto& [k, v] : pairs) sorted.emplace_back(httpclient::UrlEncode(Lower(k)), httpclient::UrlEncode(v));
  std::sort(sorted.begin(), sorted.end());
  std::string joined, names;
  for (const auto& [k, v] : sorted) {
    // Serves as the test for the first pair: after one pair the text holds at least "=", even if
    // name and value are empty.
    if (!joined.empty()) {
      joined += '&';
      names += ';';
    }
    joined += k + "=" + v;
    names += k;
  }
  return {joined, names};
}

// Takes "<Tag>text</Tag>" out of an XML error document.
std::string XmlField(const std::string& xml, const std::string& tag) {
  auto open = xml.find("<" + tag + ">");
  if (open == std::string::npos) return {};
  // Skips the tag and its two angle brackets: 6 characters for "Code".
  open += tag.size() + 2;
  auto close = xml.find("</" + tag + ">", open);
  return close == std::string::npos ? std::string() : xml.substr(open, close - open);
}

}  // namespace

std::string Authorization(const Credentials& credentials, const SignInput& in) {
  std::string key_time = std::to_string(in.start) + ";" + std::to_string(in.end);
  // The secret key signs just the time window; the result signs the request. A signature therefore
  // holds for no other window.
  std::string sign_key = HmacSha1Hex(credentials.secret_key, key_time);
  auto [params, param_list] = Canonical(in.params);
  auto [headers, header_list] = Canonical(in.headers);
  // Each part ends in a newline even when empty, so a request without parameters keeps a blank
  // line between path and headers. The path goes in as given, without encoding.
  std::string http_string = Lower(in.method) + "\n" + in.path + "\n" + params + "\n" + headers + "\n";
  std::string to_sign = "sha1\n" + key_time + "\n" + Sha1Hex(http_string) + "\n";
  // The two lists name the headers and parameters that were signed, in the order they were joined,
  // so that the receiver can rebuild the same text.
  return "q-sign-algorithm=sha1&q-ak=" + credentials.secret_id + "&q-sign-time=" + key_time +
         "&q-key-time=" + key_time + "&q-header-list=" + header_list + "&q-url-param-list=" + param_list +
         "&q-signature=" + HmacSha1Hex(sign_key, to_sign);
}

// A function-local static is built once, on first use, even when several threads arrive together.
tasks::PeerBound& StoreBound() {
  static tasks::PeerBound bound("对象存储");
  return bound;
}

Client::Client(std::string base, std::string host, Credentials credentials, UnixClock now, Timeouts timeouts,
               tasks::PeerBound* bound)
    : base_(std::move(base)),
      host_(std::move(host)),
      credentials_(std::move(credentials)),
      now_(std::move(now)),
      http_(httpclient::Options{.connect_timeout = timeouts.call_timeout,
                                .header_timeout = timeouts.call_timeout,
                                .total_timeout = timeouts.object_timeout}),
      bound_(bound ? bound : &StoreBound()) {
  if (!now_)
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
}

Result<std::unique_ptr<Client>> Client::Create(std::string_view bucket_url, Credentials credentials, UnixClock now,
                                               Timeouts timeouts, tasks::PeerBound* bound) {
  auto url = boost::urls::parse_uri(bucket_url);
  if (!url) return Fail("cos: invalid bucket address \"" + std::string(bucket_url) + "\": " + url.error().message());
  if ((url->scheme() != "http" && url->scheme() != "https") || url->encoded_host().empty())
    return Fail("cos: bucket address \"" + std::string(bucket_url) + "\" is no http(s) address with a host");
  // The authority keeps a port if there is one; a path or query in the bucket address is dropped.
  std::string host(url->encoded_authority());
  std::string base = std::string(url->scheme()) + "://" + host;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Client>(
      new Client(std::move(base), std::move(host), std::move(credentials), std::move(now), timeouts, bound));
}

Result<void> Client::GetObjectStream(std::string_view key, const ObjectSink& sink) const {
  // The place stays in scope until the return, so it covers the whole transfer, including the time
  // the sink spends on each piece.
  auto place = bound_->Enter();
  if (!place) return std::unexpected(place.error());
  // "a/b" and "/a/b" name the same object: one leading slash is taken off and one put on.
  std::string path = "/" + std::string(key.starts_with('/') ? key.substr(1) : key);
  std::int64_t start = now_();
  // The signature covers the decoded path, while the URL carries the encoded one. The Host value
  // signed here must be the one sent below, or the signature would not match.
  std::string auth = Authorization(credentials_, {"GET", path, {}, {{"Host", host_}}, start, start + kSignLifetime});
  std::string url = base_ + httpclient::UrlEncode(path, true);

  // The error document of an answer other than 200, kept up to a size worth reading.
  static constexpr std::size_t kErrorBodyLimit = 64 * 1024;
  long status = 0;
  std::string error_body;
  httpclient::BodySink relay{
      .head =
          [&](const httpclient::Response& head) {
            status = head.status;
            // Returning true keeps the transfer going, so that the error document can be read; the
            // sink sees nothing of it.
            if (status != 200) return true;
            std::int64_t length = -1;
            if (const std::string* len = head.Find("Content-Length")) length = std::strtoll(len->c_str(), nullptr, 10);
            return !sink.begin || sink.begin(length);
          },
      .body =
          [&](std::string_view piece) {
            if (status == 200) return !sink.body || sink.body(piece);
            // Takes no more than the room left: with 65,000 bytes held, the next piece adds at
            // most 536. Later pieces are read and dropped.
            if (error_body.size() < kErrorBodyLimit) error_body.append(piece.substr(0, kErrorBodyLimit - error_body.size()));
            return true;
          },
  };
  auto r = http_.Stream({"GET", url, {{"Host", host_}, {"Authorization", auth}}}, relay);
  // A transfer that broke off or was stopped by the sink is reported first, whatever the status
  // was.
  if (!r) return std::unexpected(r.error());
  if (status != 200) {
    // The HTTP status becomes the error's code, which lets a caller tell a 404 from other
    // failures.
    return Fail("GET " + url + ": " + std::to_string(status) + " " + XmlField(error_body, "Code") +
                    "(Message: " + XmlField(error_body, "Message") + ")",
                static_cast<int>(status));
  }
  return {};
}

Result<Object> Client::GetObject(std::string_view key) const {
  Object out;
  auto r = GetObjectStream(key, {.begin =
                                     [&](std::int64_t length) {
                                       out.content_length = length;
                                       return true;
                                     },
                                 .body =
                                     [&](std::string_view piece) {
                                       out.body.append(piece);
                                       return true;
                                     }});
  if (!r) return std::unexpected(r.error());
  // Without a Content-Length header the length arrived as -1, so the bytes received give it.
  if (out.content_length < 0) out.content_length = static_cast<std::int64_t>(out.body.size());
  return out;
}

}  // namespace plindor::cos
