/*
 * Builds a signed request for a wallet balance or a payment, posts it and turns the answer into an
 * Outcome. One list of fields feeds both the signature and the JSON body; Send then makes the HTTP
 * call, and the decoders read the answer. The plain calls send once with whatever token is cached,
 * while the "AndCheck" calls wrap them, replacing a refused token through Refresh and sending
 * again. The two token caches are the state that calls on several threads share. Text kept from a
 * payment's answer passes through Masked first.
 */
#include "plindor/pay/client.hpp"

#include "plindor/config/settings.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/token_shape.hpp"
#include "plindor/platform/utf8.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <thread>

namespace plindor::pay {

namespace bjson = boost::json;

namespace {

// Each path is both the address called and the org_loc text signed, so one constant must serve
// both uses in a call.
constexpr std::string_view kWxBalanceUri = "/cgi-bin/midas/getbalance";
constexpr std::string_view kWxPayUri = "/cgi-bin/midas/pay";
constexpr std::string_view kDyBalanceUri = "/api/apps/game/wallet/get_balance";
constexpr std::string_view kDyPayUri = "/api/apps/game/wallet/game_pay";

std::int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Joins the fields into the text to be signed. Fields {ts: 5, appid: "a"} with uri "/x" give
// "appid=a&ts=5&org_loc=/x&method=POST", whatever order the caller listed them in.
std::string SignedText(const Fields& fields, std::string_view uri) {
  std::vector<std::string> parts;
  parts.reserve(fields.size() + 3);
  for (const auto& [key, value] : fields) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      parts.push_back(key + "=" + *s);
    } else {
      parts.push_back(key + "=" + std::to_string(std::get<std::int64_t>(value)));
    }
  }
  // The sort must come before the next two lines: org_loc and method are appended in a fixed place
  // and take no part in the ordering.
  std::sort(parts.begin(), parts.end());
  parts.push_back("org_loc=" + std::string(uri));
  parts.push_back("method=POST");
  std::string text;
  for (const auto& p : parts) {
    if (!text.empty()) text += '&';
    text += p;
  }
  return text;
}

// Integers stay JSON numbers here, while SignedText signs their decimal text. A key listed twice
// would be signed twice but sent once, with its last value.
bjson::object ToObject(const Fields& fields) {
  bjson::object o;
  for (const auto& [key, value] : fields) {
    if (const auto* s = std::get_if<std::string>(&value)) {
      o[key] = *s;
    } else {
      o[key] = std::get<std::int64_t>(value);
    }
  }
  return o;
}

// A key that is absent keeps its zero; one of the wrong kind fails the whole reply.
bool ReadInt(const bjson::object& o, std::string_view key, std::int64_t& out, std::string& err) {
  const bjson::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  // The parser picks the number's kind from how it is written, so a whole number may arrive as a
  // double: 12.0 is accepted as 12, while 12.5 fails.
  if (v->is_int64()) {
    out = v->as_int64();
  } else if (v->is_uint64()) {
    out = static_cast<std::int64_t>(v->as_uint64());
  } else if (v->is_double() && v->as_double() == static_cast<double>(static_cast<std::int64_t>(v->as_double()))) {
    out = static_cast<std::int64_t>(v->as_double());
  } else {
    err = fmt::format("json: cannot read \"{}\" as an integer", key);
    return false;
  }
  return true;
}

// Follows ReadInt's rule for absent and null members. Nothing is converted: a number where text is
// expected fails the reply.
bool ReadText(const bjson::object& o, std::string_view key, std::string& out, std::string& err) {
  const bjson::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) {
    err = fmt::format("json: cannot read \"{}\" as text", key);
    return false;
  }
  out = std::string(v->as_string());
  return true;
}

Result<bjson::object> ParseObject(const std::string& body) {
  // With an error_code argument the parser reports malformed input, an empty body included,
  // through ec instead of throwing.
  boost::system::error_code ec;
  bjson::value v = bjson::parse(body, ec);
  if (ec) return Fail("json: " + ec.message());
  if (!v.is_object()) return Fail("json: the reply is not an object");
  return std::move(v.as_object());
}

Result<ResponseGetBalance> DecodeBalance(const std::string& body) {
  auto o = ParseObject(body);
  if (!o) return std::unexpected(o.error());
  ResponseGetBalance r;
  std::string err;
  // The chain stops at the first member of a wrong kind, so err names that one. Absent members
  // keep their defaults, which means a reply without errcode counts as errcode 0.
  if (!ReadInt(*o, "errcode", r.ErrCode, err) || !ReadText(*o, "errmsg", r.ErrMsg, err) ||
      !ReadInt(*o, "balance", r.Balance, err) || !ReadInt(*o, "gen_balance", r.GenBalance, err) ||
      !ReadInt(*o, "first_save", r.FirstSave, err) || !ReadInt(*o, "save_amt", r.SaveAmt, err) ||
      !ReadInt(*o, "save_sum", r.SaveSum, err) || !ReadInt(*o, "cost_sum", r.CostSum, err) ||
      !ReadInt(*o, "present_sum", r.PresentSum, err)) {
    return Fail(err);
  }
  return r;
}

Result<ResponsePay> DecodePay(const std::string& body) {
  auto o = ParseObject(body);
  if (!o) return std::unexpected(o.error());
  ResponsePay r;
  std::string err;
  if (!ReadInt(*o, "errcode", r.ErrCode, err) || !ReadText(*o, "errmsg", r.ErrMsg, err) ||
      !ReadText(*o, "bill_no", r.BillNo, err) || !ReadInt(*o, "balance", r.Balance, err) ||
      !ReadInt(*o, "used_gen_amt", r.UsedGenAmt, err)) {
    return Fail(err);
  }
  return r;
}

// The process's start, the expiry a fresh process claims for its WeChat token.
const std::int64_t kStartedAt = NowUnix();

// The refusals that make the callers fetch a new token and send again. These codes are positive,
// so PayWithRetries has to test for them before it treats positive codes as final.
bool IsWxTokenCode(std::int64_t code) { return code == 40001 || code == 41001 || code == 42001; }
bool IsDyTokenCode(std::int64_t code) { return code == 90017 || code == 90018; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where "token" stands from `from` on, in any case; npos when nowhere.
std::size_t FindTokenName(std::string_view text, std::size_t from) {
  constexpr std::string_view kName = "token";
  // Written as an addition on the left so that a start at or past the end of the text simply finds
  // nothing, with no unsigned underflow.
  for (std::size_t at = from; at + kName.size() <= text.size(); ++at) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form ('T' 0x54 becomes
    // 't' 0x74) and leaves lower-case letters as they are.
    std::size_t k = 0;
    while (k < kName.size() && (text[at + k] | 0x20) == kName[k]) ++k;
    if (k == kName.size()) return at;
  }
  return std::string_view::npos;
}

// The value given to a name that ends in "token" ("access_token", "accessToken", WeChat's
// "access_token "), as JSON writes it, escaped inside another JSON text or not, and as a form or a
// query does: [begin, end) of the value, or an empty span.
std::pair<std::size_t, std::size_t> NamedValue(std::string_view text, std::size_t name_end) {
  const std::size_t n = text.size();
  std::size_t i = name_end;
  while (i < n && text[i] == ' ') ++i;
  // Steps over whatever closes the name: nothing in a query, a quote in JSON, a backslash and a
  // quote in JSON held inside another JSON text.
  if (i < n && text[i] == '\\') ++i;
  if (i < n && (text[i] == '"' || text[i] == '\'')) ++i;
  while (i < n && IsSpace(text[i])) ++i;
  // Without a ':' or '=' the word is ordinary prose, as in "token expired", or part of a longer
  // name such as "tokens", and the empty span leaves it alone.
  if (i >= n || (text[i] != ':' && text[i] != '=')) return {i, i};
  ++i;
  while (i < n && IsSpace(text[i])) ++i;
  // In escaped JSON the value lies between two \" pairs. If the closing pair is absent, as in a
  // truncated text, everything to the end counts as the value.
  if (i + 1 < n && text[i] == '\\' && text[i + 1] == '"') {
    std::size_t end = text.find("\\\"", i + 2);
    return {i + 2, end == std::string_view::npos ? n : end};
  }
  if (i < n && (text[i] == '"' || text[i] == '\'')) {
    const char quote = text[i];
    // A backslash skips the character after it, so an escaped quote does not end the value. That
    // step can pass the end of the text by one, hence the min below.
    std::size_t end = i + 1;
    while (end < n && text[end] != quote) end += text[end] == '\\' ? 2 : 1;
    return {i + 1, std::min(end, n)};
  }
  // An unquoted value runs to the next space or delimiter: "access_token=abc&x=1" gives the span
  // of "abc".
  std::size_t end = i;
  while (end < n && !IsSpace(text[end]) && std::string_view("&,;}]\"'<>").find(text[end]) == std::string_view::npos) ++end;
  return {i, end};
}

void MaskNamedTokens(std::string& text) {
  // Spans are collected first and replaced together, because their offsets refer to the unchanged
  // text.
  std::vector<TextSpan> spans;
  for (std::size_t at = FindTokenName(text, 0); at != std::string::npos;) {
    auto [begin, end] = NamedValue(text, at + 5);
    if (end > begin) spans.push_back({begin, end});
    // Resuming after the value keeps the spans ascending and apart, and stops a "token" inside a
    // value from being taken as a name. Moving at least five characters on guarantees that the
    // loop ends.
    at = FindTokenName(text, std::max(at + 5, end));
  }
  if (!spans.empty()) text = ReplaceSpans(text, spans, kSecretPlaceholder);
}

void MaskOccurrences(std::string& text, const std::string& token) {
  // An empty token, as held before the first fetch, would match at every position and the loop
  // below would insert placeholders without end.
  if (token.empty()) return;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + kSecretPlaceholder.size()))
    text.replace(at, token.size(), kSecretPlaceholder);
}

// Falls back to the code so that a refusal sent without a message still yields a readable error,
// such as "errcode 7".
std::string PlatformMessage(const ResponseGetBalance& r) {
  return r.ErrMsg.empty() ? fmt::format("errcode {}", r.ErrCode) : r.ErrMsg;
}

}  // namespace

std::string ToJson(const ResponsePay& r) {
  // A Boost.JSON object keeps insertion order, so the order of these assignments is the order of
  // the keys in the text.
  bjson::object o;
  o["errcode"] = r.ErrCode;
  o["errmsg"] = r.ErrMsg;
  o["bill_no"] = r.BillNo;
  o["balance"] = r.Balance;
  o["used_gen_amt"] = r.UsedGenAmt;
  return bjson::serialize(o);
}

std::string hmacSha256(std::string_view msg, std::string_view secret) {
  // Sized for the largest digest OpenSSL can write. SHA-256 fills 32 bytes, so the result has 64
  // characters.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High four bits first, then the low four: the byte 0xAF becomes "af".
    out.push_back(kHex[mac[i] >> 4]);
    out.push_back(kHex[mac[i] & 15]);
  }
  return out;
}

// Here the secret is both the end of the signed text and the HMAC key; the Douyin signature uses
// it as the key alone. Payments are signed with this function too, under their own uri.
std::string MakeGetBalanceSig(const Fields& fields, std::string_view uri, std::string_view midas_secret) {
  std::string text = SignedText(fields, uri) + "&secret=" + std::string(midas_secret);
  return hmacSha256(text, midas_secret);
}

std::string DyMakeQueryBalanceSig(const Fields& fields, std::string_view uri, std::string_view dy_secret) {
  return hmacSha256(SignedText(fields, uri), dy_secret);
}

// The same id within the same second gives the same text, so this function alone does not make
// numbers unique.
std::string CreateOutTradeNo(std::int64_t id, std::chrono::sys_seconds now) {
  auto local = config::DefaultZone.ToLocal(now);
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss hms{local - day};
  std::int64_t unix = now.time_since_epoch().count();
  // The last part is the remainder of the Unix seconds: 65546 gives 10. Adding 65536 and reducing
  // again keeps it from going negative for times before 1970: -1 gives 65535.
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}999S{}U{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), id, ((unix % 65536) + 65536) % 65536);
}

std::string CreateOutTradeNo(std::int64_t id) {
  return CreateOutTradeNo(id, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

int GetAdminPlatform(const Env& env) { return env("ADMIN_PLATFORM") == "dy" ? kDouyin : kWechat; }

namespace {

// A function-local static is built on first use, once even when several threads arrive together.
TradeNumbers& ProcessTradeNumbers() {
  static TradeNumbers numbers;
  return numbers;
}

}  // namespace

// Nothing is fetched here: both caches start with an empty token. The first WeChat call therefore
// goes out without one, and a token errcode in its reply is what starts the fetch. trade_numbers_
// is set from own_numbers_, so own_numbers_ must stay declared before it.
Client::Client(Env env, Limits limits, std::int64_t wx_expired, TradeNumbers::Clock clock)
    : env_(std::move(env)),
      limits_(limits),
      wx_(wx_expired),
      dy_(0),
      own_numbers_(clock ? std::make_unique<TradeNumbers>(std::move(clock)) : nullptr),
      trade_numbers_(own_numbers_ ? own_numbers_.get() : &ProcessTradeNumbers()) {}

// Makes one HTTP call. An error means that no answer was obtained; an answer with any status, 500
// included, is a success here and the caller judges the status.
Result<Client::Sent> Client::Send(const std::string& method, const std::string& host_key, const std::string& path,
                                  const std::string& query, const std::string& body) const {
  std::string host = env_(host_key);
  if (host.empty()) return Fail(host_key + " is not set: no address for the payment platform");
  // A fresh connection per call: nothing is kept idle and the peer is asked to close.
  httpclient::Client http(httpclient::Options{.connect_timeout = limits_.connect,
                                              .total_timeout = limits_.total,
                                              .max_idle = 0,
                                              .hosts = limits_.hosts,
                                              .peer = "支付平台"});
  httpclient::Request req{method, host + path + (query.empty() ? "" : "?" + query), {{"Connection", "close"}}, body};
  if (method == "POST") req.headers.push_back({"Content-Type", "application/json"});
  auto r = http.Do(req);
  if (!r) {
    // The client's text names the address; the query may hold the access token.
    std::string message = r.error().message;
    if (!query.empty()) {
      // Searching from the start again ends because the replacement, the address without its
      // query, is shorter than the URL searched for and cannot contain it.
      for (auto at = message.find(req.url); at != std::string::npos; at = message.find(req.url)) {
        message.replace(at, req.url.size(), host + path);
      }
    }
    // The code is passed on with the rewritten message, since PayWithRetries examines this error
    // to recognise a busy host.
    return Fail(message, r.error().code);
  }
  return Sent{r->status, std::move(r->body)};
}

// oldExpired is the expiry of the token being replaced and goes to the token service as epr. The
// result is returned without touching the caches; storing it is left to Refresh.
Result<Token> Client::QueryAccessToken(int plat, std::int64_t oldExpired) {
  std::string key;
  std::string path;
  if (plat == kWechat) {
    key = "WXPAY_TOKEN_HOST";
    path = "/wx/queryAccessToken/";
  } else if (plat == kDouyin) {
    key = "DYPAY_TOKEN_HOST";
    path = "/dy/queryAccessToken/";
  } else {
    return Fail(fmt::format("not plat {}", plat));
  }
  auto sent = Send("GET", key, path, "epr=" + std::to_string(oldExpired), "");
  if (!sent) return std::unexpected(sent.error());
  auto o = ParseObject(sent->body);
  if (!o) return std::unexpected(o.error());
  Token t;
  // An absent or null "data" leaves the token empty and ends in "no found AccessToken" below,
  // while any other kind that is not an object is reported as a JSON error.
  if (const bjson::value* data = o->if_contains("data"); data && data->is_object()) {
    std::string err;
    if (!ReadText(data->as_object(), "access_token", t.token, err) ||
        !ReadInt(data->as_object(), "expired_at", t.expired, err)) {
      return Fail(err);
    }
  } else if (data && !data->is_null()) {
    return Fail("json: cannot read \"data\" as an object");
  }
  if (t.token.empty() || t.expired == 0) return Fail("no found AccessToken");
  return t;
}

bool Client::Refresh(int plat, TokenCache& cache, const std::string& used, std::optional<Error>* failure) {
  // The cache is written inside the shared run, so a call that starts a run after another ended
  // already sees its token.
  Result<Token> t = refreshes_.Get(std::to_string(plat), [&]() -> Result<Token> {
    // Suppose two calls were refused with T1 and the first has already stored T2. The second finds
    // T2 here, sees that it differs from its own T1 and returns it without a fetch.
    Token held = cache.Get();
    if (held.token != used) return held;
    auto fresh = QueryAccessToken(plat, held.expired);
    // A failed fetch leaves the old token and expiry in place, so the next attempt sends the same
    // epr.
    if (fresh) cache.Set(*fresh);
    return fresh;
  });
  if (!t) {
    if (failure) *failure = t.error();
    return false;
  }
  return true;
}

Outcome<ResponseGetBalance> Client::WxQueryBalance(const std::string& openid) {
  std::string secret = env_("WXPAY_MIDASSECRET");
  Fields fields{{"openid", openid},       {"appid", env_("WXPAY_APPID")}, {"offer_id", env_("WXPAY_OFFERID")},
                {"ts", NowUnix()},        {"zone_id", std::string("1")},  {"pf", std::string("android")}};
  bjson::object body = ToObject(fields);
  body["sig"] = MakeGetBalanceSig(fields, kWxBalanceUri, secret);
  // Logged before the token enters the body; moved below the next two lines, it would write the
  // token to the log.
  log::Warn("url:{}， requestData{}", env_("WXPAY_API_HOST") + std::string(kWxBalanceUri), bjson::serialize(body));
  std::string token = wx_.Get().token;
  // This key ends in a space, a form NamedValue allows for. It is added after signing, so the
  // WeChat signature does not cover the token, which also travels in the query.
  body["access_token "] = token;
  auto sent = Send("POST", "WXPAY_API_HOST", std::string(kWxBalanceUri), "access_token=" + token, bjson::serialize(body));
  if (!sent) return {std::nullopt, sent.error()};
  if (sent->status != 200) {
    log::Warn("resp.GetStatusCode():{}", sent->status);
    // Neither a reply nor an error: the status goes to the log alone and Outcome's own status
    // stays 0, so callers have to check that a reply is present.
    return {};
  }
  auto r = DecodeBalance(sent->body);
  if (!r) return {std::nullopt, r.error()};
  return {std::move(*r), std::nullopt};
}

std::string Client::Masked(std::string_view text, const std::string& sent) const {
  std::string kept(text);
  // The sent token is listed beside the cached ones because another thread's Refresh may have
  // replaced it in the cache since this call read it.
  for (const std::string& token : {sent, wx_.Get().token, dy_.Get().token}) MaskOccurrences(kept, token);
  MaskNamedTokens(kept);
  MaskTokensInPlace(kept);
  return kept;
}

Outcome<ResponsePay> Client::PayAnswer(const Result<Sent>& sent, const std::string& token) const {
  if (!sent) return {std::nullopt, sent.error()};
  // Setting neither reply nor error makes PayWithRetries stop, so a payment whose effect is
  // unknown is not sent again.
  if (sent->status != 200) {
    // Masked before the cut, so that no token cut in two is left half shown.
    std::string kept = Masked(sent->body, token);
    kept.resize(CharacterStart(kept, std::min(kept.size(), kUnreadBodyKept)));
    return {std::nullopt, std::nullopt, sent->status, std::move(kept)};
  }
  auto r = DecodePay(sent->body);
  // An unreadable body with status 200 counts as an error, which PayWithRetries answers by sending
  // again with the same bill number.
  if (!r) return {std::nullopt, r.error()};
  // The platform's message is kept with the settlement and shown.
  r->ErrMsg = Masked(r->ErrMsg, token);
  return {std::move(*r), std::nullopt};
}

// A single attempt. Each call takes a new ts and signs afresh, so a retry differs in its signature
// while bill_no and amt stay the same.
Outcome<ResponsePay> Client::WxPay(const std::string& openid, const std::string& billNo, std::int64_t amt) {
  std::string secret = env_("WXPAY_MIDASSECRET");
  Fields fields{{"openid", openid},
                {"appid", env_("WXPAY_APPID")},
                {"offer_id", env_("WXPAY_OFFERID")},
                {"ts", NowUnix()},
                {"zone_id", std::string("1")},
                {"pf", std::string("android")},
                {"amt", amt},
                {"bill_no", billNo}};
  bjson::object body = ToObject(fields);
  body["sig"] = MakeGetBalanceSig(fields, kWxPayUri, secret);
  std::string token = wx_.Get().token;
  body["access_token "] = token;
  auto sent = Send("POST", "WXPAY_API_HOST", std::string(kWxPayUri), "access_token=" + token, bjson::serialize(body));
  return PayAnswer(sent, token);
}

Outcome<ResponseGetBalance> Client::DyBalanceReply(const std::string& openid) {
  // Unlike WeChat's, the Douyin token is one of the signed fields, so it must be read before
  // signing and a new token needs a new signature.
  Fields fields{{"openid", openid},         {"appid", env_("DYPAY_APPID")},  {"ts", NowUnix()},
                {"zone_id", std::string("1")}, {"pf", std::string("android")}, {"access_token", dy_.Get().token}};
  bjson::object body = ToObject(fields);
  body["mp_sig"] = DyMakeQueryBalanceSig(fields, kDyBalanceUri, env_("DYPAY_SECRET"));
  auto sent = Send("POST", "DYPAY_API_HOST", std::string(kDyBalanceUri), "", bjson::serialize(body));
  if (!sent) return {std::nullopt, sent.error()};
  // Here a status other than 200 is an error, where WxQueryBalance returns an empty Outcome.
  if (sent->status != 200) return {std::nullopt, Error(fmt::format("请求余额失败:{}", sent->status))};
  auto r = DecodeBalance(sent->body);
  if (!r) return {std::nullopt, r.error()};
  return {std::move(*r), std::nullopt};
}

namespace {

// Drops a refused reply and keeps its message as the error. It has to run last, because the token
// checks need the errcode that it removes.
Outcome<ResponseGetBalance> RefusedAsError(Outcome<ResponseGetBalance> r) {
  if (r.reply && r.reply->ErrCode != 0) return {std::nullopt, Error(PlatformMessage(*r.reply))};
  return r;
}

}  // namespace

Outcome<ResponseGetBalance> Client::DyQueryBalance(const std::string& openid) {
  return RefusedAsError(DyBalanceReply(openid));
}

Outcome<ResponsePay> Client::DyPay(const std::string& openid, const std::string& billNo, std::int64_t amt) {
  // Read once, so that the token signed and sent is the same one PayAnswer masks.
  std::string token = dy_.Get().token;
  Fields fields{{"openid", openid},
                {"appid", env_("DYPAY_APPID")},
                {"ts", NowUnix()},
                {"zone_id", std::string("1")},
                {"pf", std::string("android")},
                {"access_token", token},
                {"amt", amt},
                {"bill_no", billNo}};
  bjson::object body = ToObject(fields);
  body["mp_sig"] = DyMakeQueryBalanceSig(fields, kDyPayUri, env_("DYPAY_SECRET"));
  // The log gets a copy without the token; the body that is sent keeps it.
  bjson::object shown = body;
  shown.erase("access_token");
  log::Info("DyPay params: {}", bjson::serialize(shown));
  auto sent = Send("POST", "DYPAY_API_HOST", std::string(kDyPayUri), "", bjson::serialize(body));
  return PayAnswer(sent, token);
}

Outcome<ResponseGetBalance> Client::WxQueryBalanceAndCheck(const std::string& openid) {
  // Taken before the query, so that a token replaced meanwhile by another thread is recognised in
  // Refresh and not fetched again.
  std::string used = wx_.Get().token;
  auto result = WxQueryBalance(openid);
  if (result.error || !result.reply) return result;
  // If the refresh fails, its own error is dropped and the first refusal is what the caller gets.
  if (IsWxTokenCode(result.reply->ErrCode) && Refresh(kWechat, wx_, used, nullptr)) result = WxQueryBalance(openid);
  // A rejected query must not read as a wallet holding nothing.
  return RefusedAsError(std::move(result));
}

Outcome<ResponseGetBalance> Client::DyQueryBalanceAndCheck(const std::string& openid) {
  Token t = dy_.Get();
  // Renews from a minute before expiry: with expired at 1000, a call at 940 keeps the token and
  // one at 941 replaces it. A failed refresh is ignored here and the query goes out with the token
  // still held.
  if (t.token.empty() || t.expired - 60 < NowUnix()) Refresh(kDouyin, dy_, t.token, nullptr);
  // A token revoked before its expiry is replaced once and the query sent once more.
  std::string used = dy_.Get().token;
  auto result = DyBalanceReply(openid);
  if (result.reply && IsDyTokenCode(result.reply->ErrCode) && Refresh(kDouyin, dy_, used, nullptr))
    result = DyBalanceReply(openid);
  return RefusedAsError(std::move(result));
}

// What tells the two platforms' payments apart in their retries.
struct Client::PayRoute {
  int plat;
  // Pointers to members name no particular client, so one constant route serves them all;
  // PayWithRetries applies them to its own object.
  TokenCache Client::*cache;
  bool (*token_code)(std::int64_t);
  Outcome<ResponsePay> (Client::*pay)(const std::string&, const std::string&, std::int64_t);
  std::string_view name;     // of the call, in the warning of a failed attempt
  bool minus_one_at_once;    // errcode -1 is tried again without the wait
};

Outcome<ResponsePay> Client::PayWithRetries(const PayRoute& route, const std::string& openid,
                                            const std::string& billNo, std::int64_t amt) {
  TokenCache& cache = this->*route.cache;
  Outcome<ResponsePay> last;
  // For example, a WeChat payment answered with -1 each time is sent three times, with a wait
  // after each, and the third reply is returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string used = cache.Get().token;
    last = (this->*route.pay)(openid, billNo, amt);
    if (last.error) {
      log::Warn("{} error: {}", route.name, last.error->message);
      // A busy host ends the payment at once, without the wait that follows other errors.
      if (tasks::IsPeerBusy(*last.error)) return last;
      std::this_thread::sleep_for(limits_.retry_wait);
      continue;
    }
    if (!last.reply) return last;
    std::int64_t code = last.reply->ErrCode;
    if (code == 0) return last;
    // After a successful refresh the next attempt follows without a wait. On the third attempt no
    // send is left: the refusal is returned, but the new token stays cached for later calls.
    if (route.token_code(code)) {
      std::optional<Error> failure;
      // Both parts are filled in: the refusal from the platform and the reason the token could not
      // be replaced.
      if (!Refresh(route.plat, cache, used, &failure)) return {std::move(last.reply), std::move(failure)};
      continue;
    }
    if (code == -1 && route.minus_one_at_once) continue;
    // Positive codes other than the token ones are final answers; the remaining negative ones are
    // tried again after the wait.
    if (code > 0) return last;
    std::this_thread::sleep_for(limits_.retry_wait);
  }
  return last;
}

Outcome<ResponsePay> Client::WxPayAndCheck(const std::string& openid, const std::string& billNo, std::int64_t amt) {
  // With false as the last member, -1 from WeChat waits like any other negative code; the Douyin
  // route below retries it immediately.
  static constexpr PayRoute kRoute{kWechat, &Client::wx_, IsWxTokenCode, &Client::WxPay, "PayAndCheck", false};
  return PayWithRetries(kRoute, openid, billNo, amt);
}

Outcome<ResponsePay> Client::DyPayAndCheck(const std::string& openid, const std::string& billNo, std::int64_t amt) {
  static constexpr PayRoute kRoute{kDouyin, &Client::dy_, IsDyTokenCode, &Client::DyPay, "DyPayAndCheck", true};
  return PayWithRetries(kRoute, openid, billNo, amt);
}

// An unknown platform number is answered with an error before any request is made.
Outcome<ResponseGetBalance> Client::QueryBalanceAndCheck(int plat, const std::string& openid) {
  if (plat == kWechat) return WxQueryBalanceAndCheck(openid);
  if (plat == kDouyin) return DyQueryBalanceAndCheck(openid);
  return {std::nullopt, Error(fmt::format("not plat {}", plat))};
}

Outcome<ResponsePay> Client::PayAndCheck(int platform, const std::string& openid, const std::string& billNo,
                                         std::int64_t amt) {
  if (platform == kWechat) return WxPayAndCheck(openid, billNo, amt);
  if (platform == kDouyin) return DyPayAndCheck(openid, billNo, amt);
  return {std::nullopt, Error("未知平台")};
}

Client& Default() {
  // Passing no clock makes this client draw from the process's shared trade numbers. kStartedAt is
  // filled during static initialisation, so Default should not be called from another file's
  // static initialiser, where it could still be 0.
  static Client client(
      [](const std::string& key) {
        const char* v = std::getenv(key.c_str());
        // getenv gives null for an unset variable, and a std::string must not be built from null;
        // the empty text is what Env promises for "unset".
        return v ? std::string(v) : std::string();
      },
      Limits{}, kStartedAt);
  return client;
}

}  // namespace plindor::pay
