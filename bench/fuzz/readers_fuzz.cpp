// Arbitrary bytes into the readers of what a client sends besides the binders: the query string,
// url-encoded and multipart forms, the JSON body reader, the value parsers, the client address
// behind a front proxy and the masking of secrets in what is logged. The first byte picks the
// reader; the rest splits at the first NUL where a reader takes two texts (a content type and
// its body, a peer address and a forwarded list).
#include "plindor/middleware/secrets.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/platform/http/trusted_proxies.hpp"
#include "plindor/platform/json/read.hpp"
#include "plindor/platform/json/write.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

namespace bind = plindor::bind;
namespace http = plindor::http;

void Require(bool ok) {
  if (!ok) std::abort();
}

void Query(std::string_view text) {
  for (const auto& [key, value] : http::ParseQuery(text)) Require(key.size() <= text.size() && value.size() <= text.size());
  std::string out;
  for (bool plus : {false, true}) {
    out.clear();
    if (http::PercentDecode(text, out, plus)) Require(out.size() <= text.size());
  }
  std::string escaped = http::HtmlEscape(text);
  Require(escaped.find('<') == std::string::npos && escaped.find('"') == std::string::npos);
}

void UrlEncoded(std::string_view text) {
  bind::Pairs pairs;
  std::string err;
  if (!bind::ParseUrlEncoded(text, pairs, err)) Require(!err.empty());
}

void Multipart(std::string_view content_type, std::string_view body) {
  std::string media = bind::MediaType(content_type);
  Require(media.size() <= content_type.size());
  auto boundary = bind::HeaderParam(content_type, "boundary");
  bind::Pairs pairs;
  std::string err;
  if (!bind::ParseMultipart(body, boundary ? *boundary : std::string_view("B"), pairs, err)) Require(!err.empty());
  for (const auto& [key, value] : pairs) Require(value.size() <= body.size());
}

// What the reader accepts, written back by the one serializer, must read again.
void Json(std::string_view text) {
  auto v = plindor::json::ReadBounded(text);
  if (!v) {
    Require(!v.error().message.empty());
    return;
  }
  std::string written = plindor::json::Serialize(*v);
  auto again = plindor::json::ReadBounded(written);
  Require(again.has_value());
}

void Values(std::string_view text) {
  if (auto i = bind::ParseInt(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()))
    Require(!text.empty());
  if (auto i = bind::ParseInt(text, -1000, 1000)) Require(*i >= -1000 && *i <= 1000);
  if (auto d = bind::ParseFloat(text)) Require(*d - *d == 0);
  (void)bind::ParseBool(text);
  if (bind::ValidUtf8(text)) Require(bind::CountChars(text) <= text.size());
  Require(bind::EqualFold(text, text));
  (void)bind::HeaderParam(text, "name");
  (void)bind::MediaTypeAsWritten(text);
}

void ClientAddress(std::string_view peer, std::string_view forwarded) {
  http::Headers headers;
  std::size_t cut = forwarded.find('\n');
  headers.Add("X-Forwarded-For", std::string(forwarded.substr(0, cut)));
  if (cut != std::string_view::npos) headers.Add("X-Real-IP", std::string(forwarded.substr(cut + 1)));
  std::string ip = http::ResolveClientIP(peer, headers);
  Require(ip == peer || http::TrustedProxies::IsAddress(ip));
  if (auto trusted = http::TrustedProxies::Parse(peer)) (void)trusted->Trusts(forwarded);
}

void Secrets(std::string_view content_type, std::string_view body) {
  std::string storage;
  std::string_view masked = plindor::middleware::MaskBody(body, content_type, storage);
  Require(masked.data() == body.data() || masked.data() == storage.data());
  (void)plindor::middleware::MaskQuery(body);
  (void)plindor::middleware::MaskTarget(body);
  // A value holding a token holds it still with anything around it.
  if (plindor::middleware::HoldsCompactToken(body))
    Require(plindor::middleware::HoldsCompactToken(std::string(content_type) + " " + std::string(body) + " x"));
  // What is masked holds no token any more, however the input spelled it.
  Require(!plindor::middleware::HoldsCompactToken(masked));
  std::string tokens;
  std::string_view unmasked = plindor::middleware::MaskTokens(body, tokens);
  Require(unmasked.data() == body.data() || unmasked.data() == tokens.data());
  Require(!plindor::middleware::HoldsCompactToken(unmasked));
  Require((unmasked.data() == body.data()) == !plindor::middleware::HoldsCompactToken(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t nul = rest.find('\0');
  std::string_view first = rest.substr(0, nul);
  std::string_view second = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  switch (data[0] % 7) {
    case 0: Query(rest); break;
    case 1: UrlEncoded(rest); break;
    case 2: Multipart(first, second); break;
    case 3: Json(rest); break;
    case 4: Values(rest); break;
    case 5: ClientAddress(first, second); break;
    case 6: Secrets(first, second); break;
  }
  return 0;
}
